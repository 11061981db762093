#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>

// A one-shot result that a coroutine can co_await: whoever holds a copy calls
// set() once, and the waiting coroutine resumes from the event loop (never
// inside set(), so the setter's stack unwinds first). Copies share one state.
// A Completion that is never set leaves its waiter suspended; callers guard
// the continuation with the lifetime of the page or dialog that awaited.
template<typename T>
class Completion
{
    struct State
    {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isSet() const { return m_state->value.has_value(); }

    void set(T value)
    {
        if (m_state->value)
            return;
        m_state->value = std::move(value);
        if (auto waiter = std::exchange(m_state->waiter, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    bool await_ready() const noexcept { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_state->waiter = waiter; }
    T await_resume() { return *m_state->value; }

private:
    std::shared_ptr<State> m_state;
};

// The same for completions that carry no value.
class Signal : public Completion<bool>
{
public:
    void set() { Completion<bool>::set(true); }
};
