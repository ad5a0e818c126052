// Drives the modal windows that code under test opens (file dialogs, message boxes): queued
// steps run in order from the nested event loop, each once a modal window of its type is
// active. With CloseUnexpected on, a modal window no step wants is counted and closed, so a
// wrong box fails the test instead of hanging it.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace testing_support {

class ModalDriver {
public:
    ModalDriver()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    template <class T> void Then(std::function<void(T&)> step)
    {
        m_steps.push_back([step](QWidget* modal) {
            auto* wanted = qobject_cast<T*>(modal);
            if (!wanted) {
                return false;
            }
            step(*wanted);
            return true;
        });
    }

    bool done() const { return m_steps.empty(); }
    int unexpected() const { return m_unexpected; }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_handled) {
            return;
        }
        if (!m_steps.empty()) {
            auto step = std::move(m_steps.front());
            if (step(modal)) {
                m_steps.pop_front();
                m_handled = modal;
                return;
            }
            m_steps.front() = std::move(step);
        }
        // A modal window that no step asked for.
        ++m_unexpected;
        m_handled = modal;
        modal->close();
    }

    QTimer m_timer;
    std::deque<std::function<bool(QWidget*)>> m_steps;
    QPointer<QWidget>
        m_handled; // cleared when it is destroyed, so a new window at its address counts
    int m_unexpected = 0;
};

} // namespace testing_support
