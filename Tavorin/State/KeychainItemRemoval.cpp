#include "State/KeychainItemRemoval.h"

#include "State/StateLog.h"

namespace tavorin {

KeychainItemRemoval::KeychainItemRemoval(std::shared_ptr<Keychain> keychain)
    : keychain_(std::move(keychain)) {}

KeychainItemRemoval::~KeychainItemRemoval() {
    *stopping_ = true;
    if (last_.isValid()) last_.take();
}

void KeychainItemRemoval::add(std::vector<KeychainItem> items) {
    if (items.empty()) return;
    auto remove = [keychain = keychain_, stopping = stopping_, before = last_, items = std::move(items)] {
        if (before.isValid()) before.take();
        for (const KeychainItem& item : items) {
            if (*stopping) return;
            if (keychain->remove(item) == Keychain::Status::failed)
                qCWarning(stateLog,
                          "removing a credential item of the earlier form failed; it stays for the next run");
        }
    };
    last_ = startOnWorker({stateLog, "removing credential items of the earlier form"}, std::move(remove));
}

}  // namespace tavorin
