#pragma once

#include "base/FWDelegateHandle.h"
#include "platform/Error.h"
#include "widgets/Alert.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class FWInstallItem;
class QWidget;

// What a row asks of the list that shows it: alerts and sheets, selection, the report of a status change,
// and what the host decides for its rows. The manager implements it and hands itself to every row it lists
// (setInstallManager); rows never reach the manager otherwise. Main thread only.
class FWRowHost : public FWDelegate
{
public:
    virtual ~FWRowHost() = default;

    // Alerts as sheets on the host's window; the alert deletes itself when it ends. The handler receives
    // the response code of the button that ended it (1000 for the first).
    virtual void showAlert(widgets::Alert* alert) = 0;
    virtual void showAlert(widgets::Alert* alert, std::function<void(int)> completionHandler) = 0;
    // An alert of the style with a message and an informative text, and its one default button.
    virtual void showAlert(const QString& message, const QString& text, widgets::Alert::Style style) = 0;
    virtual void showError(const platform::Error& error) = 0;
    // The window that alerts and dialogues belong to, or none.
    virtual QWidget* window() const = 0;

    virtual void selectInstallItem(FWInstallItem* item) = 0;
    virtual void updateStatusChanged(quint32 status, FWInstallItem* item) = 0;

    // Days during which a newly released version is shown as new.
    virtual qint64 indicateAsNewProductPeriod() const = 0;

protected:
    FWRowHost() = default;
};
