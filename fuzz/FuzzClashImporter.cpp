// Feeds arbitrary text to the Clash importer: only its own error may escape, and whatever it
// returns is 1 to 1000 checked nodes with distinct identifiers. The token reader must build
// the same tree as libyaml's own event parser for every text the pre-scan lets through, and
// the one-pass reading must end as the pre-scan and that reader end.
#include <yaml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "clientcore/ClashImporter.h"
#include "clientcore/Validation.h"
#include "import/YamlDocument.h"

using namespace clientcore;

namespace {

bool sameTree(const yaml::Node& a, const yaml::Node& b) {
    if (a.kind != b.kind || a.text != b.text || a.children.size() != b.children.size()) return false;
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!sameTree(a.children[i], b.children[i])) return false;
    }
    return true;
}

// The one document's root by libyaml's event parser; nothing on an error or when the stream
// holds no document or several.
std::optional<yaml::Node> eventTree(std::string_view text) {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) std::abort();
    static const unsigned char empty = 0;
    yaml_parser_set_input_string(
        &parser, text.empty() ? &empty : reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    std::vector<yaml::Node> open;
    std::optional<yaml::Node> root;
    int documents = 0;
    bool failed = false;
    for (bool done = false; !done;) {
        yaml_event_t event;
        if (yaml_parser_parse(&parser, &event) == 0) {
            failed = true;
            break;
        }
        std::optional<yaml::Node> finished;
        switch (event.type) {
            case YAML_STREAM_END_EVENT:
                done = true;
                break;
            case YAML_DOCUMENT_START_EVENT:
                ++documents;
                break;
            case YAML_SCALAR_EVENT:
                finished = yaml::Node{yaml::Node::Kind::scalar,
                                      std::string(reinterpret_cast<const char*>(event.data.scalar.value),
                                                  event.data.scalar.length),
                                      {}};
                break;
            case YAML_SEQUENCE_START_EVENT:
                open.push_back({yaml::Node::Kind::sequence, {}, {}});
                break;
            case YAML_MAPPING_START_EVENT:
                open.push_back({yaml::Node::Kind::mapping, {}, {}});
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                finished = std::move(open.back());
                open.pop_back();
                break;
            default:
                break;
        }
        yaml_event_delete(&event);
        if (finished) {
            if (!open.empty()) {
                open.back().children.push_back(std::move(*finished));
            } else if (documents == 1) {
                root = std::move(*finished);
            }
        }
    }
    yaml_parser_delete(&parser);
    if (failed || documents != 1) return std::nullopt;
    return root;
}

// The one-pass reading ends as the pre-scan and the reader over its tokens end.
void compareOnePass(std::string_view text) {
    std::optional<SubscriptionError::Case> twoPassFault;
    std::optional<yaml::Node> twoPass;
    try {
        twoPass = yaml::load(yaml::preflight(text));
    } catch (const SubscriptionError& error) {
        twoPassFault = error.errorCase();
    }
    std::optional<SubscriptionError::Case> onePassFault;
    std::optional<yaml::Node> onePass;
    try {
        onePass = yaml::parse(text);
    } catch (const SubscriptionError& error) {
        onePassFault = error.errorCase();
    }
    if (twoPassFault != onePassFault || twoPass.has_value() != onePass.has_value()) std::abort();
    if (twoPass && !sameTree(*twoPass, *onePass)) std::abort();
}

void compareReaders(std::string_view text) {
    compareOnePass(text);
    yaml::Tokens tokens;
    try {
        tokens = yaml::preflight(text);
    } catch (const SubscriptionError&) {
        return;
    }
    std::optional<yaml::Node> ours;
    try {
        ours = yaml::load(std::move(tokens));
    } catch (const SubscriptionError&) {
    }
    const std::optional<yaml::Node> reference = eventTree(text);
    if (ours.has_value() != reference.has_value()) std::abort();
    if (ours && !sameTree(*ours, *reference)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    compareReaders(text);
    std::vector<ImportedNode> nodes;
    try {
        nodes = ClashImporter::parse(text);
    } catch (const SubscriptionError&) {
        return 0;
    }
    if (nodes.empty() || nodes.size() > ClashImporter::maxEntries) std::abort();
    std::unordered_set<Uuid> ids;
    for (const ImportedNode& node : nodes) {
        Validation::profile(node.profile);  // throws (and fails) if an unchecked node got out
        if (!node.profile.options || node.profile.via || node.profile.enterprise) std::abort();
        if (!ids.insert(node.profile.id).second) std::abort();
    }
    return 0;
}
