#pragma once

#include "catalogue/VMHelpItem.h"
#include "items/FWUINode.h"
#include "window/FWHelpTitleTextField.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

// A row of the help tab: the bulleted, word-wrapped title of a help link; a click on it opens the link in
// the browser. It has no children and can be selected.
//
// Made by helpItemWithVMHelpItem and held by std::shared_ptr; main thread only. The row owns its view.
class FWHelpItem : public QObject, public FWUINode, public FWHelpTitleTextFieldDelegate
{
    Q_OBJECT
public:
    // None (and the log line "vmHelpItem = nil") without an entry.
    static std::shared_ptr<FWHelpItem> helpItemWithVMHelpItem(const std::shared_ptr<VMHelpItem>& helpItem);
    ~FWHelpItem() override;

    const std::shared_ptr<VMHelpItem>& helpItem() const { return m_helpItem; }
    QString helpURL() const { return m_helpURL; }

    // The row protocol. The view is loaded on the first call.
    void setInstallManager(FWRowHost*) override {}
    QWidget* view() override;
    FWUINodeList childItems() override { return {}; }
    bool shouldExpand() override { return false; }
    bool shouldCollapse() override { return false; }
    bool shouldSelect() override { return true; }
    // The title, as the row shows it.
    QString accessibleTitle() override;

    // Opens the help link; nothing when the entry names no web address.
    void textFieldClicked(QMouseEvent* event, FWHelpTitleTextField* textField) override;
    // Writes one empty log line and does nothing else.
    void helpButtonAction();

    // The row's view (none before view() or when the layout could not be loaded).
    FWHelpTitleTextField* headlineView() const { return m_headlineView; }

private:
    struct PrivateTag
    {};

public:
    FWHelpItem(PrivateTag, const std::shared_ptr<VMHelpItem>& helpItem);

private:
    void loadView();

    const std::shared_ptr<VMHelpItem> m_helpItem;
    QString m_helpURL;
    bool m_viewLoaded = false;
    QPointer<FWHelpTitleTextField> m_headlineView;
};
