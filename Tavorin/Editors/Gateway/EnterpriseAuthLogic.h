#pragma once
// The logic of the sheet that answers an SSL-VPN gateway's authentication question: what
// the user has entered so far, by field key, and the hand-over of the answers. The answers
// live only here, are emptied after every hand-over and whenever a new question arrives, and
// go nowhere but to `submit`. Main thread only.
#include <QObject>
#include <functional>
#include <map>
#include <string>

#include "Records/EnterpriseChallenge.h"

namespace tavorin {

class EnterpriseAuthLogic final : public QObject {
    Q_OBJECT
   public:
    using Submit =
        std::function<void(const std::string& challengeID, const std::map<std::string, std::string>&)>;
    using Cancel = std::function<void()>;

    EnterpriseAuthLogic(EnterpriseChallenge challenge, Submit submit, Cancel cancel,
                        QObject* parent = nullptr);

    const EnterpriseChallenge& challenge() const { return challenge_; }
    // A question with another id starts with nothing entered.
    void setChallenge(EnterpriseChallenge challenge);

    // What was entered under the field's key; else its first choice's value; else empty.
    std::string effectiveValue(const EnterpriseChallenge::Field& field) const;
    void setValue(const std::string& key, std::string value);
    // Every field has a value (white space counts).
    bool canSubmit() const;

    // Hands the answers over, then forgets them.
    void submit();
    void cancel();

   Q_SIGNALS:
    void challengeChanged();
    void valuesChanged();

   private:
    void clearValues();

    EnterpriseChallenge challenge_;
    Submit submit_;
    Cancel cancel_;
    std::map<std::string, std::string> values_;
};

}  // namespace tavorin
