// Configuration (1200): own address, nodelist editor, nodelist and outbound
// directories, the suppress option and the letter case of new names.
#include <QCheckBox>
#include <QDir>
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

// record_ and opening_ both start as the given record. opening_, openingNameCase_ and
// openingAddress_ stay untouched so that Ok can tell what changed.
ConfigDialog::ConfigDialog(const orv::ProfileRecord& record, orv::NameCase nameCase, DialogContext& context,
                           std::function<void()> initialiseLibrary, QWidget* parent)
    : desktop::Dialog(1200, "ORV Configuration", context, parent),
      record_(record),
      opening_(record),
      nameCase_(nameCase),
      openingNameCase_(nameCase),
      initialiseLibrary_(std::move(initialiseLibrary)) {
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(Fields());
    auto* suppress = desktop::CheckBox(1207, "Suppress \"Are You Sure\"  Messages");
    layout->addWidget(suppress);
    auto* upper = desktop::CheckBox(kUpperCaseNamesId, "Upper-case names for new outbound files (00FA0012.PNT)");
    layout->addWidget(upper);
    layout->addLayout(StandardButtons(true, true));

    // The address text is set only when zone, net or node is non-zero. An all-zero record shows an
    // empty field, which then takes the focus. For zone 2, net 250, node 17 the text is
    // "2:250/17"; the point is left out.
    if (record.ownZone || record.ownNet || record.ownNode) {
        char text[32];
        std::snprintf(text, sizeof text, "%d:%d/%d", record.ownZone, record.ownNet, record.ownNode);
        openingAddress_ = text;
    }
    auto* address = Control<QLineEdit>(*this, 1201);
    auto* editor = Control<QLineEdit>(*this, 1208);
    auto* nodelist = Control<QLineEdit>(*this, 1204);
    auto* outbound = Control<QLineEdit>(*this, 1205);
    address->setText(openingAddress_);
    editor->setText(QString::fromStdString(record.editorProgram));
    nodelist->setText(QString::fromStdString(record.nodelistDir));
    outbound->setText(QString::fromStdString(record.outboundPath));
    suppress->setChecked(record.SuppressAreYouSure());
    upper->setChecked(nameCase == orv::NameCase::Upper);
    desktop::SetTabOrder({address, editor, Control<QWidget>(*this, kBrowseEditorId), nodelist,
                          Control<QWidget>(*this, kBrowseNodelistId), outbound,
                          Control<QWidget>(*this, kBrowseOutboundId), suppress, upper, Control<QWidget>(*this, 1),
                          Control<QWidget>(*this, 2), Control<QWidget>(*this, desktop::kHelpButton)});

    // The focus goes to the first empty field, else to OK.
    QWidget* focus = Control<QWidget>(*this, 1);
    // The fields are checked in screen order: the first empty one gets the focus, and with none
    // empty the focus stays on the control of id 1.
    for (QLineEdit* field : {address, editor, nodelist, outbound})
        if (field->text().isEmpty()) {
            focus = field;
            break;
        }
    focus->setFocus();
}

// The four fields with their labels; the address with an example of its
// form, the program and the directories with a Browse button each.
QLayout* ConfigDialog::Fields() {
    // The address sits at row 0 with its example at row 1. The editor, nodelist and outbound rows
    // follow from row 2 on, each with its Browse button in column 2.
    auto* grid = new QGridLayout;
    auto* address = Entry(1201, 24);
    address->setPlaceholderText("2:250/17");
    grid->addWidget(desktop::Label("Network Address:"), 0, 0);
    grid->addWidget(address, 0, 1);
    auto* example = desktop::Label("Zone:Net/Node, for example 2:250/17", kAddressExampleId);
    example->setEnabled(false);
    grid->addWidget(example, 1, 1);
    struct Field {
        const char* label;
        int labelId, id, browseId;
        bool directory;
    };
    const Field fields[] = {{"Nodelist Editor:", 1209, 1208, kBrowseEditorId, false},
                            {"Node List Dir:", 0, 1204, kBrowseNodelistId, true},
                            {"Outbound Dir:", 0, 1205, kBrowseOutboundId, true}};
    int row = 2;
    for (const Field& f : fields) {
        auto* edit = Entry(f.id, 256);
        auto* browse = Button(f.browseId, "Browse...");
        grid->addWidget(desktop::Label(f.label, f.labelId), row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(browse, row, 2);
        // The picker's title is the label without its colon, so "Node List Dir:" gives "Node List
        // Dir".
        QString title = QString(f.label).remove(':');
        bool directory = f.directory;
        connect(browse, &QAbstractButton::clicked, this, [this, edit, title, directory] {
            // Browsing starts at the home directory when the field is empty. An empty result, as
            // from a cancelled picker, leaves the text as it was.
            QString start = edit->text().isEmpty() ? QDir::homePath() : edit->text();
            QString chosen = directory ? context_.hooks.pickDirectory(this, title, start)
                                       : context_.hooks.pickFile(this, title, start);
            if (!chosen.isEmpty()) edit->setText(chosen);
            edit->setFocus();
        });
        ++row;
    }
    grid->setColumnStretch(1, 1);
    // The edit column is at least 40 average characters wide and takes all extra width.
    grid->setColumnMinimumWidth(1, fontMetrics().averageCharWidth() * 40);
    return grid;
}

// The checks run in order: nodelist directory, outbound directory, library, address, then zone. A
// failed check shows its message and keeps the dialog open. Values already copied into record_
// stay there, but the caller reads Record() only after accept.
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
    // The library is initialised before the lookup over the nodelist directory is built.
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
    // A false result leaves the dialog open with message 4023. The zone stored below is
    // address->zone as it stands after this call.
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
    nameCase_ = Control<QCheckBox>(*this, kUpperCaseNamesId)->isChecked() ? orv::NameCase::Upper : orv::NameCase::Lower;
    // A change in either the text or the parsed parts counts. Retyping "2:250/17" as "2:250/17.0"
    // counts as a change even when every part is equal.
    addressChanged_ = addressText.compare(openingAddress_, Qt::CaseInsensitive) != 0 ||
                      record_.ownZone != opening_.ownZone || record_.ownNet != opening_.ownNet ||
                      record_.ownNode != opening_.ownNode || record_.ownPoint != opening_.ownPoint;
    // Letter case is ignored, so "/Out" against "/out" is no change.
    outboundChanged_ = differs(record_.outboundPath, opening_.outboundPath);
    // write_ covers every setting of the dialog, so a dialog accepted without edits writes
    // nothing.
    write_ = addressChanged_ || outboundChanged_ || differs(record_.nodelistDir, opening_.nodelistDir) ||
             differs(record_.editorProgram, opening_.editorProgram) || suppress != opening_.SuppressAreYouSure() ||
             NameCaseChanged();
    if (suppress)
        record_.options |= orv::kOptionSuppressAreYouSure;
    else
        record_.options &= static_cast<uint8_t>(~orv::kOptionSuppressAreYouSure);
    accept();
}

}  // namespace orv_ui
