/*
 * Defines exceptions that pair a message text, fixed at construction and held by a common base,
 * with a case code held by each derived class. A handler can catch the base to get the text, or a
 * derived type to branch on errorCase().
 */
#pragma once
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace clientcore {

// Base of every named error: carries its localized message, which is also what().
class Error : public std::exception {
   public:
    const std::string& message() const noexcept { return message_; }
    // The pointer refers into this object, so copy the text if it must outlive the exception.
    const char* what() const noexcept override { return message_.c_str(); }

   protected:
    // Protected, so an error is created only through a derived class.
    explicit Error(std::string message) : message_(std::move(message)) {}

   private:
    std::string message_;
};

class ClientCoreError : public Error {
   public:
    enum class Case { invalidURL, unsupportedOptions, invalidProfile, invalidSettings, invalidSnapshot };

    explicit ClientCoreError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    static std::string_view messageKey(Case errorCase);

    // Message texts take no part in equality.
    friend bool operator==(const ClientCoreError& a, const ClientCoreError& b) { return a.case_ == b.case_; }

   private:
    Case case_;
};

class SubscriptionError : public Error {
   public:
    enum class Case {
        invalidContent,
        tooLarge,
        tooManyNodes,
        invalidURL,
        network,
        invalidResponse,
        redirect,
        staleUpdate
    };

    explicit SubscriptionError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    // Static, so a key can be had from a case without constructing an error.
    static std::string_view messageKey(Case errorCase);

    friend bool operator==(const SubscriptionError& a, const SubscriptionError& b) {
        return a.case_ == b.case_;
    }

   private:
    Case case_;
};

}  // namespace clientcore
