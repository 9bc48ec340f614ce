#pragma once

#include <QObject>
#include <functional>

/// Watches every event of the application and calls back on real user input (keys, mouse
/// buttons, wheel, pointer moves, touch) in any of the program's windows and dialogs.
/// Events the program posts itself (the web views' repaint nudges) do not count.
class UserInputFilter : public QObject
{
    Q_OBJECT

public:
    explicit UserInputFilter(std::function<void()> onInput, QObject* parent = nullptr);
    ~UserInputFilter() override;

    static bool IsUserInput(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onInput;
};
