// The editor's dialogs on the shared dialog base: each carries its dialog
// id as objectName and every control its resource id. They work on the
// core's settings and node flows; what they decide is read back by the
// program after OK.
#pragma once

#include <QString>
#include <optional>

#include "desktop/dialog.h"
#include "editor/core/editor.h"
#include "editor/core/node_flows.h"

class QComboBox;
class QListWidget;

namespace orvnle_ui {

using desktop::Control;
using desktop::DialogContext;

// The base of the editor's dialogs: Enter presses the focused button.
class EditorDialog : public desktop::Dialog {
public:
    using desktop::Dialog::Dialog;

protected:
    // Called at the end of a dialog's constructor, when its buttons exist.
    void Finish();
};

// A number field read as the platform reads numbers: leading blanks, a
// sign and the digits that follow; 0 when there are none.
int ReadNumber(const QString& text);

// The nodelist combo of dialogs 1100, 1150, 1250 and 1370: every undeleted
// nodelist, "%d:%d %s %s", in ascending order; the item data is the table
// index. Shows the line of the nodelist selected.
QComboBox* NodelistCombo(int id, const orvnle::NodelistTable& table, int selected);
// The chosen nodelist, or the default one when nothing is chosen.
int ChosenNodelist(const QComboBox& combo, const orvnle::NodelistTable& table);

// Configuration (1000): adds and removes nodelists in the editor's table
// and writes the profile on OK; Cancel puts the settings back as they were.
class ConfigDialog final : public EditorDialog {
public:
    ConfigDialog(orvnle::Editor& editor, DialogContext& context, QWidget* parent);

protected:
    void Ok() override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Add();
    void RemoveLine(int row);
    orvnle::Editor& editor_;
    orvnle::EditorSettings opening_;
    QListWidget* list_ = nullptr;
};

// Net list (1100): a zone:net that has a host, and its nodelist.
class NetListDialog final : public EditorDialog {
public:
    NetListDialog(orvnle::Editor& editor, DialogContext& context, QWidget* parent);
    const orvnle::ListRequest& Request() const { return request_; }

protected:
    void Ok() override;

private:
    orvnle::Editor& editor_;
    orvnle::ListRequest request_;
};

// Search (1150): the argument (kept for the next search), the type and the nodelist.
class SearchDialog final : public EditorDialog {
public:
    SearchDialog(QString& lastText, const orvnle::NodelistTable& table, orvnle::EditorMessages& messages,
                 DialogContext& context, QWidget* parent);
    const orvnle::SearchRequest& Request() const { return request_; }

protected:
    void Ok() override;

private:
    QString& lastText_;
    const orvnle::NodelistTable& table_;
    orvnle::EditorMessages& messages_;
    orvnle::SearchRequest request_;
};

// Node number (1250).
class NodeNumberDialog final : public EditorDialog {
public:
    NodeNumberDialog(const orvnle::NodeNumberStart& start, const orvnle::NodelistTable& table, DialogContext& context,
                     QWidget* parent);
    const orvnle::NodeNumberKey& Key() const { return key_; }
    int Nodelist() const { return nodelist_; }

protected:
    void Ok() override;

private:
    const orvnle::NodelistTable& table_;
    orvnle::NodeNumberKey key_;
    int nodelist_ = 0;
};

// Update node (1300), adding or editing: OK hands the fields to the update,
// which calls the library; a refusal keeps the dialog open.
class UpdateNodeDialog final : public EditorDialog {
public:
    UpdateNodeDialog(orvnle::NodeUpdate& update, DialogContext& context, QWidget* parent);
    // The fields as they stand in the dialog.
    orvnle::UpdateFields Fields() const;

protected:
    void Ok() override;
    void reject() override;

private:
    void Show(const orvnle::UpdateFields& fields);
    orvnle::NodeUpdate& update_;
};

// Delete confirmation (1200): the node's texts, read only; no help.
class DeleteDialog final : public EditorDialog {
public:
    DeleteDialog(const orvnle::DeleteQuestion& question, DialogContext& context, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Nodelist selection (1370).
class ListSelectDialog final : public EditorDialog {
public:
    ListSelectDialog(const orvnle::NodelistTable& table, DialogContext& context, QWidget* parent);
    int Chosen() const { return chosen_; }

protected:
    void Ok() override;

private:
    const orvnle::NodelistTable& table_;
    int chosen_ = 0;
};

// Product information (1380).
class AboutDialog final : public EditorDialog {
public:
    AboutDialog(DialogContext& context, QWidget* parent);
};

}  // namespace orvnle_ui
