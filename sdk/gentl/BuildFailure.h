#pragma once
// The failure of building something from a description, kept so that the
// same description is not fetched and built again only to fail again: the
// error the building raised, or that it gave nothing. Any thread may ask.

#include <exception>
#include <mutex>

namespace GenTLCpp {

class BuildFailure {
public:
    // Raises the remembered error; true when an empty result is remembered,
    // false when no failure is.
    bool repeat() const
    {
        std::exception_ptr error;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!error_) {
                return nothing_;
            }
            error = error_;
        }
        std::rethrow_exception(error);
    }

    void rememberError(std::exception_ptr error)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        error_ = std::move(error);
        nothing_ = false;
    }

    void rememberNothing()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        error_ = nullptr;
        nothing_ = true;
    }

    void forget()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        error_ = nullptr;
        nothing_ = false;
    }

private:
    mutable std::mutex mutex_;
    std::exception_ptr error_;
    bool nothing_ = false;
};

} // namespace GenTLCpp
