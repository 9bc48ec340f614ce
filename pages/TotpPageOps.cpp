// The one-time codes of the vault page: the code of a record's field, the set-up from a pasted
// URI or secret, and the set-up from a QR code in a picture file or on the clipboard. Results
// are JSON object texts; a failure carries the language key of its message and the message.
#include "common/QrCodeReader.h"
#include "common/ZNTLng.h"
#include "crypto/OneTimeCode.h"
#include "pages/MRVPageOpera.h"
#include "pages/TotpClock.h"
#include "vault/OtpAuthUri.h"
#include "webhost/SystemDialogs.h"
#include "webhost/XWebViewWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QStandardPaths>

namespace {

QString JsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString Failure(const QString& key, const QString& text)
{
    return JsonText({{QStringLiteral("ok"), false}, {QStringLiteral("error"), key}, {QStringLiteral("message"), text}});
}

QString Failure(OtpAuthUri::Error error)
{
    return Failure(OtpAuthUri::ErrorKey(error), OtpAuthUri::ErrorText(error));
}

QString Success(const QString& uri)
{
    return JsonText({{QStringLiteral("ok"), true}, {QStringLiteral("uri"), uri}});
}

// The first text of a picture that is a time-based code; else why there is none.
QString FromCodes(const QStringList& texts)
{
    if (texts.isEmpty())
        return Failure(QStringLiteral("#totp_NoQrCode"), QStringLiteral("No QR code was found in the picture."));
    OtpAuthUri::Error first = OtpAuthUri::Error::None;
    for (const QString& text : texts) {
        OtpAuthUri::Error error = OtpAuthUri::Error::None;
        const OtpAuthUri uri = OtpAuthUri::Parse(text, &error);
        // Only an otpauth address counts: a QR code of a web address or a bare word is no set-up.
        if (uri.isValid() && text.trimmed().startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive))
            return Success(text.trimmed());
        if (first == OtpAuthUri::Error::None)
            first = uri.isValid() ? OtpAuthUri::Error::NotTimeBased : error;
    }
    return Failure(first);
}

} // namespace

QString MRVPageOpera::totpCode(QString strText)
{
    OtpAuthUri::Error error = OtpAuthUri::Error::None;
    const OtpAuthUri uri = OtpAuthUri::Parse(strText, &error);
    if (!uri.isValid())
        return Failure(error);
    const qint64 now = TotpClock::Now();
    const QString code = OneTimeCode::Totp(uri.parameters, now);
    return JsonText({{QStringLiteral("ok"), true},
                     {QStringLiteral("code"), code},
                     {QStringLiteral("grouped"), OneTimeCode::Grouped(code)},
                     {QStringLiteral("left"), OneTimeCode::SecondsLeft(uri.parameters, now)},
                     {QStringLiteral("period"), uri.parameters.period}});
}

QString MRVPageOpera::totpSetup(QString strText, QString strAlgorithm, QString strDigits, QString strPeriod,
                                QString strIssuer, QString strAccount)
{
    const QString text = strText.trimmed();
    OtpAuthUri::Error error = OtpAuthUri::Error::None;
    OtpAuthUri uri = OtpAuthUri::Parse(text, &error);
    if (!uri.isValid())
        return Failure(error);
    // A pasted address keeps every parameter as written; the options apply to a bare secret.
    if (text.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive))
        return Success(text);
    if (!strAlgorithm.trimmed().isEmpty()) {
        bool ok = false;
        uri.parameters.algorithm = OneTimeCode::AlgorithmOfName(strAlgorithm, &ok);
        if (!ok)
            return Failure(OtpAuthUri::Error::BadAlgorithm);
    }
    if (!strDigits.trimmed().isEmpty()) {
        bool ok = false;
        uri.parameters.digits = strDigits.trimmed().toInt(&ok);
        if (!ok || uri.parameters.digits < OneTimeCode::kMinDigits || uri.parameters.digits > OneTimeCode::kMaxDigits)
            return Failure(OtpAuthUri::Error::BadDigits);
    }
    if (!strPeriod.trimmed().isEmpty()) {
        bool ok = false;
        uri.parameters.period = strPeriod.trimmed().toInt(&ok);
        if (!ok || uri.parameters.period < 1)
            return Failure(OtpAuthUri::Error::BadPeriod);
    }
    if (uri.issuer.isEmpty())
        uri.issuer = strIssuer.trimmed();
    if (uri.account.isEmpty())
        uri.account = strAccount.trimmed();
    return Success(uri.toString());
}

QString MRVPageOpera::totpFromImageFile()
{
    const QString path = SystemDialogs::current()->openFileName(
        XWebViewWindow::FileDialogParent(),
        ZNTLng::Translate(QStringLiteral("#totp_ChooseImage"), QStringLiteral("QR code picture")),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        ZNTLng::Translate(QStringLiteral("SupperImageFilter"), QStringLiteral("*.png *.jpg *.jpeg *.gif")) +
            QStringLiteral(" *.bmp *.webp"),
        nullptr, QFileDialog::Options());
    if (path.isEmpty())
        return JsonText({{QStringLiteral("ok"), false}, {QStringLiteral("error"), QString()}});
    bool readable = false;
    const QStringList texts = QrCodeReader::TextsOfFile(path, &readable);
    if (!readable)
        return Failure(QStringLiteral("#totp_NotImage"), QStringLiteral("This file is not a picture."));
    return FromCodes(texts);
}

QString MRVPageOpera::totpFromClipboard()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return Failure(QStringLiteral("#totp_NoClipboardImage"), QStringLiteral("The clipboard holds no picture."));
    return FromCodes(QrCodeReader::Texts(qvariant_cast<QImage>(data->imageData())));
}
