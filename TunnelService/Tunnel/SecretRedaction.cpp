#include "SecretRedaction.h"

#include <algorithm>

#include "clientcore/support/Json.h"

namespace tavorin::tunnel {

void SecretRedaction::add(const std::string& secret) {
    if (secret.empty()) return;
    std::vector<std::string> candidates{secret};
    try {
        std::string escaped = clientcore::json::dump(clientcore::json::Json(secret));
        candidates.push_back(escaped.substr(1, escaped.size() - 2));
    } catch (const std::exception&) {
        // Not UTF-8: the engine could not have been given it in JSON either.
    }
    for (std::string& form : candidates) {
        if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) forms_.push_back(std::move(form));
    }
    std::stable_sort(forms_.begin(), forms_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string SecretRedaction::apply(std::string_view line) const {
    std::string text(line);
    for (const std::string& form : forms_) {
        for (std::size_t at = text.find(form); at != std::string::npos;
             at = text.find(form, at + mask.size()))
            text.replace(at, form.size(), mask);
    }
    return text;
}

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    pending_.append(bytes);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = pending_.find('\n', start);
        if (end == std::string::npos) break;
        std::size_t length = end - start;
        if (length > 0 && pending_[start + length - 1] == '\r') --length;
        if (skipping_ || length > maxLine) {
            lines.emplace_back(omitted);
        } else {
            lines.push_back(pending_.substr(start, length));
        }
        skipping_ = false;
        start = end + 1;
    }
    pending_.erase(0, start);
    if (pending_.size() > maxLine) {
        skipping_ = true;
        pending_.clear();
    }
    return lines;
}

std::string LineSplitter::rest() {
    if (std::exchange(skipping_, false)) {
        pending_.clear();
        return std::string(omitted);
    }
    return std::exchange(pending_, std::string());
}

}  // namespace tavorin::tunnel
