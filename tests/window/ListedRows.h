#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class FWOutlineView;
class FWUINode;

namespace fwtest {

// What a list shows, as the names a user reads: a row's title, a bundle's product title.
QString rowName(const std::shared_ptr<FWUINode>& row);
QStringList listedRows(const FWOutlineView* list);

} // namespace fwtest
