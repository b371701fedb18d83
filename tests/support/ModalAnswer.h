#pragma once

#include <functional>
#include <QApplication>
#include <QTimer>
#include <QWidget>

// Answers the next modal dialog of the application from inside its own event
// loop, the way a user would: `answer` is given each modal widget that shows
// up and returns true once it has dealt with it.
class ModalAnswer final
{
public:
    explicit ModalAnswer(std::function<bool(QWidget*)> answer) : m_answer(std::move(answer))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_answered || m_busy)
                return;
            if (QWidget* modal = QApplication::activeModalWidget()) {
                // The answer may run event loops (clicks); don't re-enter it.
                m_busy = true;
                m_answered = m_answer(modal);
                m_busy = false;
            }
        });
        m_timer.start(10);
    }
    Q_DISABLE_COPY_MOVE(ModalAnswer)

    bool answered() const { return m_answered; }

private:
    std::function<bool(QWidget*)> m_answer;
    QTimer m_timer;
    bool m_answered = false;
    bool m_busy = false;
};
