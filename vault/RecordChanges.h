#pragma once

#include <QObject>
#include <QString>

/// Tells listeners that records of the vault changed, whoever changed them (a page, an import,
/// the keyring service). Main thread only.
class RecordChanges : public QObject
{
    Q_OBJECT
public:
    /// The process-wide notifier.
    static RecordChanges* instance();
    /// Announces a change of record id; empty text for a change of several or unknown records.
    static void notify(const QString& id);

signals:
    void changed(const QString& id);

private:
    RecordChanges() = default;
};
