// The dialogs of the outbound manager, on the shared dialog base: every
// dialog carries its dialog id as objectName and every control its
// resource id, so help and tests find them by id.
#pragma once

#include <optional>
#include <string>

#include "desktop/dialog.h"
#include "outbound/core/manager.h"
#include "outbound/core/profile.h"

class QListWidget;

namespace orv_ui {

using desktop::Control;
using desktop::DialogContext;

class AboutDialog : public desktop::Dialog {
public:
    AboutDialog(DialogContext& context, QWidget* parent);
};

// Configuration (1200): edits a copy of the record and the name-case
// setting kept beside it; the caller takes them on OK.
class ConfigDialog : public desktop::Dialog {
public:
    ConfigDialog(const orv::ProfileRecord& record, orv::NameCase nameCase, DialogContext& context,
                 std::function<void()> initialiseLibrary, QWidget* parent);
    const orv::ProfileRecord& Record() const { return record_; }
    orv::NameCase NameCase() const { return nameCase_; }
    bool WriteNeeded() const { return write_; }
    bool OutboundChanged() const { return outboundChanged_; }
    bool AddressChanged() const { return addressChanged_; }
    bool NameCaseChanged() const { return nameCase_ != openingNameCase_; }

    // Controls beside the designed ones.
    static constexpr int kBrowseEditorId = 1210;
    static constexpr int kBrowseNodelistId = 1211;
    static constexpr int kBrowseOutboundId = 1212;
    static constexpr int kUpperCaseNamesId = 1213;
    static constexpr int kAddressExampleId = 1214;

protected:
    void Ok() override;

private:
    QLayout* Fields();

    orv::ProfileRecord record_;
    orv::ProfileRecord opening_;
    orv::NameCase nameCase_, openingNameCase_;
    QString openingAddress_;
    std::function<void()> initialiseLibrary_;
    bool write_ = false, outboundChanged_ = false, addressChanged_ = false;
};

// Address entry (1300): validates the address before it closes; the
// operation takes the address as validated here.
class AddressDialog : public desktop::Dialog {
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
class ZoneDialog : public desktop::Dialog {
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
class PollDialog : public desktop::Dialog {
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
class FilterDialog : public desktop::Dialog {
public:
    FilterDialog(uint32_t filterFlags, DialogContext& context, QWidget* parent);
    uint32_t Flags() const { return flags_; }

protected:
    void Ok() override;

private:
    uint32_t flags_;
};

// Priority and disposition (1810).
class FlavorDialog : public desktop::Dialog {
public:
    FlavorDialog(DialogContext& context, QWidget* parent);
    const orv::FlavorChoice& Choice() const { return choice_; }

private:
    orv::FlavorChoice choice_;
};

// File handling (1900): the prefix for the files of a multiple selection.
class FileHandlingDialog : public desktop::Dialog {
public:
    FileHandlingDialog(DialogContext& context, QWidget* parent);
    char Prefix() const { return prefix_; }

private:
    char prefix_ = ' ';
};

// Node information (2200).
class NodeInfoDialog : public desktop::Dialog {
public:
    NodeInfoDialog(const orv::NodeInformation& info, DialogContext& context, QWidget* parent);
};

// Send files, request files and update request (1500); the caller runs the
// session's operation after OK.
class FilesDialog : public desktop::Dialog {
public:
    FilesDialog(orv::FilesSession& session, orv::FilesMode mode, DialogContext& context, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLayout* NodeColumn();
    QLayout* FileColumn();
    QLayout* PrefixTexts();
    void AcceptNode();
    void AcceptFile();
    void MultipleSelection();
    void RemoveSelected(QListWidget* list, bool nodes);

    orv::FilesSession& session_;
    orv::FilesMode mode_;
};

}  // namespace orv_ui
