#pragma once

#include <QString>

namespace platform {

// An error as the application reports it: the reporting class as domain, a status or fixed number as
// code, a localised description and an optional failure reason.
struct Error
{
    QString domain;
    qint64 code = 0;
    QString localizedDescription;
    QString localizedFailureReason;

    static Error make(const QString& domain, qint64 code, const QString& description,
                      const QString& failureReason = QString())
    {
        return Error{domain, code, description, failureReason};
    }

    bool isNull() const { return domain.isNull() && code == 0 && localizedDescription.isNull(); }
    // The platform's standard text of an error with no description of its own.
    QString description() const;
};

} // namespace platform
