#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

/// Puts secrets (passwords, masked fields) on the system clipboard and takes them off again:
/// after a delay, on lock and when the application quits. A secret is only ever removed while
/// the clipboard still holds it, so a later copy of the user's own is never touched. The copy
/// carries the desktop's password-manager hint, which tells clipboard managers not to keep it.
///
/// Only a salted digest of the secret is kept here, never the text itself.
class SecretClipboard : public QObject
{
    Q_OBJECT

public:
    /// Seconds since 1970-01-01 UTC.
    using Clock = std::function<qint64()>;

    /// The MIME type of the hint and its value.
    static const QString kHintFormat;   // "x-kde-passwordManagerHint"
    static const QByteArray kHintValue; // "secret"

    /// The process's one instance, a child of the application object.
    static SecretClipboard* Instance();

    explicit SecretClipboard(QObject* parent = nullptr);
    ~SecretClipboard() override;

    /// Puts text on the clipboard as a secret and clears it delaySeconds later (never when
    /// delaySeconds is 0 or less, apart from lock and exit). A previous secret's timer ends.
    void CopySecret(const QString& text, int delaySeconds);
    /// Clears the clipboard when it still holds the last secret put there; forgets the secret
    /// either way. Returns whether the clipboard was cleared.
    bool ClearIfUnchanged();
    /// Whether a secret put there is still waiting to be cleared.
    bool HasPendingSecret() const { return !m_digest.isEmpty(); }
    /// When the pending secret is cleared (clock seconds); 0 when not by time.
    qint64 ClearAt() const { return m_clearAt; }

    /// Replaces the clock (null: the system clock) and how often the delay is checked (ms).
    void SetClock(Clock clock);
    void SetCheckInterval(int ms);

private:
    void CheckDelay();
    qint64 Now() const;
    QByteArray Digest(const QString& text) const;

    QByteArray m_salt;
    QByteArray m_digest;
    qint64 m_clearAt = 0;
    Clock m_clock;
    QTimer m_timer;
};
