#pragma once

#include "catalogue/VMNode.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class VMCatalogueReading;

// A dated announcement of the news tab.
class VMNewsItem : public VMNode
{
public:
    // Reads a news dictionary. Never fails: an element that is not a dictionary is logged and keeps the
    // construction values ("Untitled News", 14 show days, dated now); a "Properties" that is not a
    // dictionary is logged and leaves the store empty.
    static std::shared_ptr<VMNewsItem> initWithDict(const QVariant& dict);
    // The same within a reading of a whole catalogue.
    static std::shared_ptr<VMNewsItem> initWithDict(const QVariant& dict, VMCatalogueReading& reading);

    // True while releaseDate plus showDays days lies after now; never without a date or below one day.
    bool isShownAt(const QDateTime& now) const;

    // Stores the value under the key (none removes it); a null key logs "key = nil" and changes nothing.
    void setProperty(const QVariant& value, const QString& key);
    // The stored value or none; a null key logs "key = nil".
    QVariant propertyForKey(const QString& key) const;
    const QVariantMap& properties() const { return m_properties; }

    QVariant title() const override { return m_title; }
    void setTitle(const QVariant& value) { m_title = value; }
    // Invalid when none.
    QDateTime releaseDate() const { return m_releaseDate; }
    void setReleaseDate(const QDateTime& value) { m_releaseDate = value; }
    qint64 showDays() const { return m_showDays; }
    void setShowDays(qint64 value) { m_showDays = value; }
    QVariant headlineText() const { return m_headlineText; }
    void setHeadlineText(const QVariant& value) { m_headlineText = value; }
    QVariant newsImageURL() const { return m_newsImageURL; }
    void setNewsImageURL(const QVariant& value) { m_newsImageURL = value; }
    QVariant internalComment() const { return m_internalComment; }
    void setInternalComment(const QVariant& value) { m_internalComment = value; }
    QVariant moreInfoURL() const { return m_moreInfoURL; }
    void setMoreInfoURL(const QVariant& value) { m_moreInfoURL = value; }

    // The construction values only, dated now or at the given time.
    VMNewsItem();
    explicit VMNewsItem(const QDateTime& now);

private:
    void read(const QVariantMap& dict, VMCatalogueReading& reading);

    QVariantMap m_properties;
    QVariant m_title;
    QDateTime m_releaseDate;
    qint64 m_showDays = 14;
    QVariant m_headlineText;
    QVariant m_newsImageURL;
    QVariant m_internalComment;
    QVariant m_moreInfoURL;
};
