#pragma once

#include <QString>

/// Why a breach check gave no answer. The texts say what went wrong in general terms only: a
/// message never carries a password, a hash or a hash prefix, nor the address of a request
/// (which would carry the prefix).
enum class BreachCheckError
{
    None,
    BadEndpoint, ///< the endpoint setting is not an http or https address
    NoAnswer,    ///< no connection, no reply in time, or the connection broke off
    ErrorStatus, ///< the service answered with an HTTP error
    Garbage,     ///< the reply is not a list of "SUFFIX:COUNT" lines
    TooLarge,    ///< the reply is larger than the bound
    FileUnreadable,
    FileNotHashList, ///< a line of the file is not "SHA1:COUNT"
    FileNotSorted    ///< the file's lines are not in ascending order of their hashes
};

/// The language key of an error's message ("#report_breach_NoAnswer", ...); empty for None.
QString BreachCheckErrorKey(BreachCheckError error);
/// The English message of an error, for the command line and as the page's default text.
QString BreachCheckErrorText(BreachCheckError error);
