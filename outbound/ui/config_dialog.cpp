// Configuration (1200): own address, nodelist editor, nodelist and outbound
// directories and the suppress option.
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstdio>

#include "outbound/core/address_check.h"
#include "outbound/core/lookup.h"
#include "outbound/ui/dialogs.h"
#include "platform/directory.h"

namespace orv_ui {

ConfigDialog::ConfigDialog(const orv::ProfileRecord& record, DialogContext& context,
                           std::function<void()> initialiseLibrary, QWidget* parent)
    : desktop::Dialog(1200, "ORV Configuration", context, parent),
      record_(record),
      opening_(record),
      initialiseLibrary_(std::move(initialiseLibrary)) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* address = Entry(1201, 24);
    auto* editor = Entry(1208, 256);
    auto* nodelist = Entry(1204, 256);
    auto* outbound = Entry(1205, 256);
    auto* editorLabel = new QLabel("Nodelist Editor:");
    editorLabel->setObjectName("1209");
    grid->addWidget(new QLabel("Network Address:"), 0, 0);
    grid->addWidget(address, 0, 1);
    grid->addWidget(editorLabel, 1, 0);
    grid->addWidget(editor, 1, 1);
    grid->addWidget(new QLabel("Node List Dir:"), 2, 0);
    grid->addWidget(nodelist, 2, 1);
    grid->addWidget(new QLabel("Outbound Dir:"), 3, 0);
    grid->addWidget(outbound, 3, 1);
    grid->setColumnMinimumWidth(1, 320);
    layout->addLayout(grid);
    auto* suppress = new QCheckBox("Suppress \"Are You Sure\"  Messages");
    suppress->setObjectName("1207");
    layout->addWidget(suppress);
    layout->addLayout(StandardButtons(true, true));

    if (record.ownZone || record.ownNet || record.ownNode) {
        char text[32];
        std::snprintf(text, sizeof text, "%d:%d/%d", record.ownZone, record.ownNet, record.ownNode);
        openingAddress_ = text;
    }
    address->setText(openingAddress_);
    editor->setText(QString::fromStdString(record.editorProgram));
    nodelist->setText(QString::fromStdString(record.nodelistDir));
    outbound->setText(QString::fromStdString(record.outboundPath));
    suppress->setChecked(record.SuppressAreYouSure());

    // The focus goes to the first empty field, else to OK.
    QWidget* focus = Control<QWidget>(*this, 1);
    for (QLineEdit* field : {address, editor, nodelist, outbound})
        if (field->text().isEmpty()) {
            focus = field;
            break;
        }
    focus->setFocus();
}

void ConfigDialog::Ok() {
    auto text = [this](int id) { return Control<QLineEdit>(*this, id)->text(); };
    record_.editorProgram = text(1208).toStdString();
    record_.nodelistDir = text(1204).toStdString();
    if (record_.nodelistDir.empty() || !platform::IsDirectory(record_.nodelistDir)) {
        orv::ShowMessage(context_.sink, false, "", 4011, orv::MessageStyle::OkCritical);
        Control<QWidget>(*this, 1204)->setFocus();
        return;
    }
    record_.outboundPath = text(1205).toStdString();
    while (record_.outboundPath.size() > 1 && record_.outboundPath.back() == '/') record_.outboundPath.pop_back();
    if (record_.outboundPath.empty() || !platform::IsDirectory(record_.outboundPath)) {
        orv::ShowMessage(context_.sink, false, "", 4012, orv::MessageStyle::OkCritical);
        Control<QWidget>(*this, 1205)->setFocus();
        return;
    }
    if (initialiseLibrary_) initialiseLibrary_();

    // The address is checked against the nodelist named in this dialog; a
    // zone left out is the own zone of the record.
    orv::V7NodeLookup lookup(record_.nodelistDir);
    QString addressText = text(1201);
    auto address = orv::AcceptAddress(
        context_.sink, orv::CheckAddress(addressText.left(23).toStdString(), record_.ownZone, lookup, context_.sink));
    if (!address) {
        Control<QWidget>(*this, 1201)->setFocus();
        return;
    }
    if (!orv::ZoneFromOutbound(record_.outboundPath, address->zone, address->zone)) {
        orv::ShowMessage(context_.sink, false, "", 4023, orv::MessageStyle::OkCritical);
        return;
    }
    record_.ownZone = address->zone;
    record_.ownNet = address->net;
    record_.ownNode = address->node;
    record_.ownPoint = address->point;

    auto differs = [](const std::string& a, const std::string& b) { return !platform::EqualsIgnoreCase(a, b); };
    bool suppress = Control<QCheckBox>(*this, 1207)->isChecked();
    addressChanged_ = addressText.compare(openingAddress_, Qt::CaseInsensitive) != 0 ||
                      record_.ownZone != opening_.ownZone || record_.ownNet != opening_.ownNet ||
                      record_.ownNode != opening_.ownNode || record_.ownPoint != opening_.ownPoint;
    outboundChanged_ = differs(record_.outboundPath, opening_.outboundPath);
    write_ = addressChanged_ || outboundChanged_ || differs(record_.nodelistDir, opening_.nodelistDir) ||
             differs(record_.editorProgram, opening_.editorProgram) || suppress != opening_.SuppressAreYouSure();
    if (suppress)
        record_.options |= orv::kOptionSuppressAreYouSure;
    else
        record_.options &= static_cast<uint8_t>(~orv::kOptionSuppressAreYouSure);
    accept();
}

}  // namespace orv_ui
