#pragma once

#include <QString>

/// The user's breach check settings, kept with the options (~/.config/Zentrik/Morvane.conf):
/// whether the report may check passwords against breaches at all (off until the user agrees),
/// the range service's address (a company may run its own mirror) and, for the offline mode, a
/// downloaded hash list file that is used instead of the service when set.
struct BreachCheckSettings
{
    static const QString kEnabled;  ///< "BreachCheck": "1" once the user agreed
    static const QString kEndpoint; ///< "BreachCheckEndpoint"
    static const QString kHashFile; ///< "BreachCheckHashFile"

    bool enabled = false;
    QString endpoint;
    QString hashFile;

    /// The stored settings; an empty endpoint is the public service's.
    static BreachCheckSettings Load();
    void save() const;
};
