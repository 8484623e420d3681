// The dialogs of the outbound manager. Every dialog carries its dialog id as
// objectName and every control its resource id, so help and tests find them
// by id. F1 and the Help push button (9999) go to DialogHelp with the id of
// the control that has the focus.
#pragma once

#include <QDialog>
#include <QFont>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "outbound/core/manager.h"
#include "outbound/core/profile.h"

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPoint;
class QRadioButton;

namespace orv_ui {

class HelpSystem;

// How the windows run what waits for the operator. The defaults run the
// dialog or menu modally; tests replace them with scripts.
struct UiHooks {
    std::function<int(QDialog&)> runDialog;
    std::function<QAction*(QMenu&, const QPoint&)> runMenu;
    std::function<std::optional<QFont>(const QFont&)> pickFont;
    std::function<QStringList(QWidget*)> pickFiles;
    static UiHooks Defaults();
};

// What every dialog reaches.
struct DialogContext {
    orv::MessageSink& sink;
    HelpSystem& help;
    UiHooks& hooks;
};

class OrvDialog : public QDialog {
public:
    OrvDialog(int dialogId, const QString& title, DialogContext& context, QWidget* parent);
    int DialogId() const { return dialogId_; }
    // The help request: dialog id and the id of the focus control.
    void RequestHelp();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // An entry field with an id and a length limit; it selects its whole
    // text when it gets the focus.
    QLineEdit* Entry(int id, int limit);
    QAbstractButton* Button(int id, const QString& text);
    // OK (1, default), Cancel (2) and, when help is set, Help (9999).
    QLayout* StandardButtons(bool help, const QString& okText = "OK");
    virtual void Ok() { accept(); }

    int dialogId_;
    DialogContext& context_;
};

// A control of a dialog by its id.
template <class T>
T* Control(QWidget& dialog, int id) {
    return dialog.findChild<T*>(QString::number(id));
}

class AboutDialog : public OrvDialog {
public:
    AboutDialog(DialogContext& context, QWidget* parent);
};

// Configuration (1200): edits a copy of the record; the caller takes it on OK.
class ConfigDialog : public OrvDialog {
public:
    ConfigDialog(const orv::ProfileRecord& record, DialogContext& context, std::function<void()> initialiseLibrary,
                 QWidget* parent);
    const orv::ProfileRecord& Record() const { return record_; }
    bool WriteNeeded() const { return write_; }
    bool OutboundChanged() const { return outboundChanged_; }
    bool AddressChanged() const { return addressChanged_; }

protected:
    void Ok() override;

private:
    orv::ProfileRecord record_;
    orv::ProfileRecord opening_;
    QString openingAddress_;
    std::function<void()> initialiseLibrary_;
    bool write_ = false, outboundChanged_ = false, addressChanged_ = false;
};

// Address entry (1300): validates the address before it closes; the
// operation takes the address as validated here.
class AddressDialog : public OrvDialog {
public:
    AddressDialog(orv::OutboundManager& manager, DialogContext& context, QWidget* parent);
    const orv::FidoAddress& Address() const { return address_; }

protected:
    void Ok() override;

private:
    orv::OutboundManager& manager_;
    orv::FidoAddress address_;
};

// Zone change (1400) over the zone directories found.
class ZoneDialog : public OrvDialog {
public:
    ZoneDialog(const std::vector<std::string>& zones, DialogContext& context, QWidget* parent);
    const std::string& Chosen() const { return chosen_; }

protected:
    void Ok() override;

private:
    std::vector<std::string> zones_;
    int selected_ = -1;
    std::string chosen_;
};

// Poll (1700): creates the poll itself on OK.
class PollDialog : public OrvDialog {
public:
    PollDialog(orv::OutboundManager& manager, DialogContext& context, QWidget* parent);
    uint32_t Flavor() const { return flavor_; }

protected:
    void Ok() override;

private:
    orv::OutboundManager& manager_;
    uint32_t flavor_ = orv::FlavorNormal;
};

// File filtering (1800).
class FilterDialog : public OrvDialog {
public:
    FilterDialog(uint32_t filterFlags, DialogContext& context, QWidget* parent);
    uint32_t Flags() const { return flags_; }

protected:
    void Ok() override;

private:
    uint32_t flags_;
};

// Priority and disposition (1810).
class FlavorDialog : public OrvDialog {
public:
    FlavorDialog(DialogContext& context, QWidget* parent);
    const orv::FlavorChoice& Choice() const { return choice_; }

private:
    orv::FlavorChoice choice_;
};

// File handling (1900): the prefix for the files of a multiple selection.
class FileHandlingDialog : public OrvDialog {
public:
    FileHandlingDialog(DialogContext& context, QWidget* parent);
    char Prefix() const { return prefix_; }

private:
    char prefix_ = ' ';
};

// Node information (2200).
class NodeInfoDialog : public OrvDialog {
public:
    NodeInfoDialog(const orv::NodeInformation& info, DialogContext& context, QWidget* parent);
};

// Send files, request files and update request (1500); the caller runs the
// session's operation after OK.
class FilesDialog : public OrvDialog {
public:
    FilesDialog(orv::FilesSession& session, orv::FilesMode mode, DialogContext& context, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AcceptNode();
    void AcceptFile();
    void MultipleSelection();
    void RemoveSelected(QListWidget* list, bool nodes);

    orv::FilesSession& session_;
    orv::FilesMode mode_;
};

}  // namespace orv_ui
