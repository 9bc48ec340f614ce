#include "common/BreachCheckError.h"

QString BreachCheckErrorKey(BreachCheckError error)
{
    switch (error) {
    case BreachCheckError::None:
        return QString();
    case BreachCheckError::BadEndpoint:
        return QStringLiteral("#report_breach_BadEndpoint");
    case BreachCheckError::NoAnswer:
        return QStringLiteral("#report_breach_NoAnswer");
    case BreachCheckError::ErrorStatus:
        return QStringLiteral("#report_breach_ErrorStatus");
    case BreachCheckError::Garbage:
        return QStringLiteral("#report_breach_Garbage");
    case BreachCheckError::TooLarge:
        return QStringLiteral("#report_breach_TooLarge");
    case BreachCheckError::FileUnreadable:
        return QStringLiteral("#report_breach_FileUnreadable");
    case BreachCheckError::FileNotHashList:
        return QStringLiteral("#report_breach_FileNotHashList");
    case BreachCheckError::FileNotSorted:
        return QStringLiteral("#report_breach_FileNotSorted");
    }
    return QString();
}

QString BreachCheckErrorText(BreachCheckError error)
{
    switch (error) {
    case BreachCheckError::None:
        return QString();
    case BreachCheckError::BadEndpoint:
        return QStringLiteral("The breach check's address is not an http or https address.");
    case BreachCheckError::NoAnswer:
        return QStringLiteral("The breach check service did not answer.");
    case BreachCheckError::ErrorStatus:
        return QStringLiteral("The breach check service answered with an error.");
    case BreachCheckError::Garbage:
        return QStringLiteral("The breach check service's answer is not a list of hash suffixes.");
    case BreachCheckError::TooLarge:
        return QStringLiteral("The breach check service's answer is too large.");
    case BreachCheckError::FileUnreadable:
        return QStringLiteral("The hash list file cannot be read.");
    case BreachCheckError::FileNotHashList:
        return QStringLiteral("The hash list file is not a list of \"SHA1:count\" lines.");
    case BreachCheckError::FileNotSorted:
        return QStringLiteral("The hash list file is not sorted by hash.");
    }
    return QString();
}
