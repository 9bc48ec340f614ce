#pragma once

// The program's side of the keyring as a test sets it up: a lock flag, an unlock window that
// unlocks or is dismissed, and access questions answered from a list (or left open).

#include "keyring/KeyringHost.h"

#include <QList>
#include <QTimer>
#include <functional>

class FakeKeyringHost : public KeyringHost
{
public:
    struct Answer
    {
        bool allow;
        bool remember;
    };

    bool locked = false;
    bool unlockAnswer = true;
    int unlockWindows = 0;
    QList<Answer> answers;
    QList<AccessRequest> asked;
    QList<int> withdrawn;
    int openQuestion = -1;
    std::function<void(bool, bool)> openDone;

    bool isLocked() const override { return locked; }
    void requestUnlock(std::function<void(bool)> done) override
    {
        ++unlockWindows;
        if (unlockAnswer)
            locked = false;
        done(unlockAnswer);
    }
    void lockVault() override { locked = true; }
    int askAccess(const AccessRequest& request, std::function<void(bool, bool)> done) override
    {
        asked << request;
        const int question = asked.size();
        if (answers.isEmpty()) {
            openQuestion = question;
            openDone = done;
        } else {
            const Answer answer = answers.takeFirst();
            QTimer::singleShot(0, [done, answer] { done(answer.allow, answer.remember); });
        }
        return question;
    }
    void withdrawAccess(int question) override
    {
        withdrawn << question;
        if (question == openQuestion) {
            openQuestion = -1;
            openDone = nullptr;
        }
    }
};
