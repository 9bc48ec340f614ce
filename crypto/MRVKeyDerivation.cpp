#include "crypto/MRVKeyDerivation.h"

#include <argon2.h>

#include <atomic>
#include <cstring>

namespace {

const MRVKeyDerivation::Cost kFormatCost{65536, 2, 1};

std::atomic<quint32> g_memory{kFormatCost.memoryKiB};
std::atomic<quint32> g_iterations{kFormatCost.iterations};
std::atomic<quint32> g_lanes{kFormatCost.lanes};

QByteArray Argon2id(const QString& password, const QByteArray& salt, int length)
{
    const MRVKeyDerivation::Cost c = MRVKeyDerivation::cost();
    QByteArray secret = password.toUtf8();
    QByteArray out(length, '\0');
    const int rc = argon2id_hash_raw(c.iterations, c.memoryKiB, c.lanes, secret.constData(), size_t(secret.size()),
                                     salt.constData(), size_t(salt.size()), out.data(), size_t(out.size()));
    MRVKeyDerivation::wipe(secret);
    if (rc != ARGON2_OK) {
        MRVKeyDerivation::wipe(out);
        return QByteArray();
    }
    return out;
}

} // namespace

MRVKeyDerivation::Cost MRVKeyDerivation::formatCost()
{
    return kFormatCost;
}

MRVKeyDerivation::Cost MRVKeyDerivation::cost()
{
    return Cost{g_memory.load(), g_iterations.load(), g_lanes.load()};
}

void MRVKeyDerivation::setCostForTesting(const Cost& cost)
{
    g_memory = cost.memoryKiB;
    g_iterations = cost.iterations;
    g_lanes = cost.lanes;
}

void MRVKeyDerivation::resetCost()
{
    setCostForTesting(kFormatCost);
}

QByteArray MRVKeyDerivation::vaultKey(const QString& email, const QString& password, const QString& installationKey)
{
    QByteArray salt("Morvane vault key 2");
    salt.append('\0');
    salt.append(email.toLower().toUtf8());
    salt.append('\0');
    salt.append(installationKey.toUtf8());
    return Argon2id(password, salt, 32);
}

QString MRVKeyDerivation::verifyCode(const QString& email, const QString& password)
{
    QByteArray salt("Morvane verify code 2");
    salt.append('\0');
    salt.append(email.toLower().toUtf8());
    QByteArray code = Argon2id(password, salt, 16);
    const QString text = QString::fromLatin1(code.toHex());
    wipe(code);
    return text;
}

QByteArray MRVKeyDerivation::rawKeyText(const QByteArray& key)
{
    if (key.isEmpty())
        return QByteArray();
    QByteArray hex = key.toHex();
    QByteArray text = "x'" + hex + "'";
    wipe(hex);
    return text;
}

void MRVKeyDerivation::wipe(QByteArray& data)
{
    if (!data.isEmpty()) {
        // data() detaches, so only this copy's bytes are overwritten.
        volatile char* p = data.data();
        for (int i = 0; i < data.size(); ++i)
            p[i] = 0;
    }
    data.clear();
}

bool MRVKeyDerivation::equalBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
