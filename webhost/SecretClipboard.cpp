#include "webhost/SecretClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>

const QString SecretClipboard::kHintFormat = QStringLiteral("x-kde-passwordManagerHint");
const QByteArray SecretClipboard::kHintValue = QByteArrayLiteral("secret");

SecretClipboard* SecretClipboard::Instance()
{
    static QPointer<SecretClipboard> instance;
    if (!instance)
        instance = new SecretClipboard(QCoreApplication::instance());
    return instance;
}

SecretClipboard::SecretClipboard(QObject* parent) : QObject(parent)
{
    m_salt.resize(16);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_salt.data()), m_salt.size() / 4);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &SecretClipboard::CheckDelay);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SecretClipboard::ClearIfUnchanged);
}

SecretClipboard::~SecretClipboard() = default;

void SecretClipboard::CopySecret(const QString& text, int delaySeconds)
{
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(kHintFormat, kHintValue);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setMimeData(data);

    m_digest = Digest(text);
    if (delaySeconds > 0) {
        m_clearAt = Now() + delaySeconds;
        m_timer.start();
    } else {
        m_clearAt = 0;
        m_timer.stop();
    }
}

bool SecretClipboard::ClearIfUnchanged()
{
    if (m_digest.isEmpty())
        return false;
    const QByteArray digest = m_digest;
    m_digest.clear();
    m_clearAt = 0;
    m_timer.stop();

    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* current = clipboard->mimeData();
    if (!current || !current->hasText() || Digest(current->text()) != digest)
        return false;
    clipboard->clear();
    return true;
}

void SecretClipboard::SetClock(Clock clock)
{
    m_clock = std::move(clock);
}

void SecretClipboard::SetCheckInterval(int ms)
{
    m_timer.setInterval(ms);
}

void SecretClipboard::CheckDelay()
{
    if (m_clearAt != 0 && Now() >= m_clearAt)
        ClearIfUnchanged();
}

qint64 SecretClipboard::Now() const
{
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

QByteArray SecretClipboard::Digest(const QString& text) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_salt);
    hash.addData(text.toUtf8());
    return hash.result();
}
