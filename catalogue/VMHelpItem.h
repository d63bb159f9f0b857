#pragma once

#include "catalogue/VMNode.h"

#include <QVariant>

#include <memory>

// A titled link of the help tab.
class VMHelpItem : public VMNode
{
public:
    // Reads a help dictionary. Never fails: an element that is not a dictionary is logged and gives an
    // entry without title and link.
    static std::shared_ptr<VMHelpItem> initWithDict(const QVariant& dict);

    QVariant title() const override { return m_title; }
    void setTitle(const QVariant& value) { m_title = value; }
    QVariant helpURL() const { return m_helpURL; }
    void setHelpURL(const QVariant& value) { m_helpURL = value; }

    VMHelpItem() = default;

private:
    QVariant m_title;
    QVariant m_helpURL;
};
