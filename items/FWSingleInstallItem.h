#pragma once

#include "items/FWInstallItem.h"

// The row of one single product of the catalogue.
class FWSingleInstallItem : public FWInstallItem
{
    Q_OBJECT
public:
    using FWInstallItem::FWInstallItem;
};
