#pragma once

#include "items/FWInstallItem.h"

// The row of one bundle of the catalogue.
class FWBundleInstallItem : public FWInstallItem
{
    Q_OBJECT
public:
    using FWInstallItem::FWInstallItem;
};
