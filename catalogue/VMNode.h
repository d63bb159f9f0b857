#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

class VMNode;

using VMNodeList = std::vector<std::shared_ptr<VMNode>>;

// What every catalogue collection and entry answers. Nodes live in std::shared_ptr.
class VMNode : public std::enable_shared_from_this<VMNode>
{
public:
    virtual ~VMNode() = default;

    // The display name: a collection's "Root", an entry's "Title" as read (any type), or none.
    virtual QVariant title() const { return {}; }
    virtual bool titleEditable() const { return false; }
    virtual bool isExpandable() const { return false; }
    // The child nodes in order; none is an empty list.
    virtual VMNodeList children() const { return {}; }

    // The title when it is a string, else a null QString.
    QString titleString() const { return stringValue(title()); }

    // A field's value when it is a string, else a null QString: for the places that need a string.
    static QString stringValue(const QVariant& value);
    // The installer settings of a download: "downloadURL", "arguments" only when present, and
    // "requiresAuthentication".
    static QVariantMap makeInstallerSettings(const QVariant& downloadURL, const QVariant& arguments,
                                             bool requiresAuthentication);

protected:
    VMNode() = default;
    VMNode(const VMNode&) = delete;
    VMNode& operator=(const VMNode&) = delete;
};
