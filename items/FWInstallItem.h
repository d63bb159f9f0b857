#pragma once

#include <QObject>

// The base of every row of the installs list. The rows themselves (products, bundles, bundle members and
// the update-all row) derive from it.
class FWInstallItem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The row's status (0 to 7), computed on first reading.
    virtual quint32 installStatus() = 0;
    // Rows of discontinued products are listed only while discontinued products are shown.
    virtual bool discontinued() const = 0;
};
