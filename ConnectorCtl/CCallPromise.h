// The promise of one call of the control to the program, taken by Ice's
// asynchronous proxy calls in the place of std::promise:
//     server->ServerDoCmdAsync<CCallPromise>(name, data)->Wait()
//
// A call that fails ends with an Ice exception on the thread that ends it,
// mostly one of Ice's. Through std::promise the caller would catch that
// very exception object, and whichever of the caller's catch and Ice's
// release of the call lets go of it last frees it: ordered by the
// exception's reference count inside the C++ library, which the thread
// sanitizer does not see, so the caller's reads look unordered with the
// free. Here the exception is read where Ice hands it over, while Ice holds
// it, and the caller gets copies of its texts (CIceFailure) through a lock
// of ours; the caller's thread never touches the exception object.
#pragma once

#include "CIceFailure.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

template <typename R>
class CCallPromise {
public:
    // How a call ended.
    struct Outcome {
        bool replied = false;
        R value{};              // the reply, when replied
        CIceFailure failure;    // the failure, when not
    };

    // The caller's end of one call, shared with the promise.
    class Call {
    public:
        // Blocks until the call has ended; once per call.
        Outcome Wait()
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_endedCv.wait(l, [this] { return m_ended; });
            return std::move(m_outcome);
        }

    private:
        friend class CCallPromise;
        // The first end counts.
        void End(Outcome outcome)
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (m_ended) return;
            m_outcome = std::move(outcome);
            m_ended = true;
            m_endedCv.notify_all();
        }

        std::mutex m_lock;
        std::condition_variable m_endedCv;
        bool m_ended = false;   // under m_lock
        Outcome m_outcome;      // under m_lock
    };

    CCallPromise() = default;
    // Ice ends every call before it lets go of it; a promise dropped
    // unkept still wakes its caller, with a failure.
    ~CCallPromise() { m_call->End(Outcome{}); }
    CCallPromise(const CCallPromise&) = delete;
    CCallPromise& operator=(const CCallPromise&) = delete;

    // What Ice calls.
    std::shared_ptr<Call> get_future() { return m_call; }
    void set_value(R value)
    {
        Outcome o;
        o.replied = true;
        o.value = std::move(value);
        m_call->End(std::move(o));
    }
    void set_exception(std::exception_ptr error)
    {
        Outcome o;
        o.failure = CIceFailure::Of(error);
        m_call->End(std::move(o));
    }

private:
    const std::shared_ptr<Call> m_call = std::make_shared<Call>();
};
