#pragma once

#include "tools/FWToolItem.h"

#include <QPointer>
#include <QPushButton>

#include <memory>

// The tools-tab row that opens the search-and-delete panel, which finds stray copies of the vendor's
// applications and moves the chosen ones to the Trash.
class FWToolDeleteExpendableFilesItems : public FWToolItem
{
    Q_OBJECT
public:
    // Used by tool() and by tests that need an instance of their own.
    FWToolDeleteExpendableFilesItems() = default;

    // The one instance, or none when the running system's major version is 11 or lower.
    static std::shared_ptr<FWToolDeleteExpendableFilesItems> tool();
    // Whether the running system is new enough for the tool (major version 12 or higher).
    static bool isAvailable();

    QString className() const override { return QStringLiteral("FWToolDeleteExpendableFilesItems"); }
    bool initView() override;

    // Opens the shared panel.
    void searchButtonAction();

    QPushButton* searchButton() const { return m_searchButton; }

private:
    QPointer<QPushButton> m_searchButton;
};
