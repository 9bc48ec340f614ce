#include "vault/RecordChanges.h"

RecordChanges* RecordChanges::instance()
{
    static RecordChanges* notifier = new RecordChanges();
    return notifier;
}

void RecordChanges::notify(const QString& id)
{
    emit instance()->changed(id);
}
