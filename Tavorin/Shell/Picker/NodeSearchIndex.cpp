/*
 * Flattens the searched texts of a profile into one buffer per part and reads them back by node
 * position. Building cuts the nodes into parts, fills runs of them on several threads and joins
 * the runs in order, so a position divided by partSize gives the part and the remainder gives the
 * record. The readers return views into a part's buffer, which hold only while the index lives.
 */
#include "Shell/Picker/NodeSearchIndex.h"

#include <utility>

#include "Kit/NodeSummary.h"
#include "Platform/SideBySide.h"
#include "Shell/Picker/NodeListFilter.h"

namespace tavorin {

NodeSearchIndex::Part::Part(const std::vector<clientcore::NodeProfile>& nodes, std::size_t begin,
                            std::size_t end) {
    records.reserve(end - begin);
    // Most nodes' name and line fit in this, so the buffer seldom grows and copies what it holds.
    buffer.reserve((end - begin) * 128);
    // Offsets, unlike pointers or views, stay right when the buffer grows or the part is moved.
    const auto offset = [](std::size_t at) { return static_cast<std::uint32_t>(at); };
    for (std::size_t position = begin; position < end; ++position) {
        const clientcore::NodeProfile& node = nodes[position];
        // Name and line are appended with nothing between them: a name ends where its line starts,
        // and a line ends where the next name starts.
        const std::size_t name = buffer.size();
        buffer += node.name;
        const std::size_t line = buffer.size();
        const NodeSummary::LineParts parts = NodeSummary::appendLine(node, buffer);
        records.push_back({.name = offset(name),
                           .line = offset(line),
                           .kindEnd = offset(parts.kindEnd),
                           .host = offset(parts.host),
                           .hostLength = offset(node.host.size()),
                           .kind = static_cast<std::uint8_t>(node.kind),
                           .plugin = node.options && node.options->plugin});
    }
    // The room set aside and not written goes back: the picker holds the index while it is open.
    buffer.shrink_to_fit();
}

NodeSearchIndex::NodeSearchIndex(const std::vector<clientcore::NodeProfile>& nodes)
    : NodeSearchIndex(nodes, CancellationToken()) {}

NodeSearchIndex::NodeSearchIndex(const std::vector<clientcore::NodeProfile>& nodes,
                                 const CancellationToken& stale)
    : size_(nodes.size()) {
    // Each thread builds a run of neighbouring parts.
    const std::size_t partCount = (nodes.size() + partSize - 1) / partSize;
    const std::size_t threads = std::min(threadsUpTo(NodeListFilter::maxSearchThreads), partCount);
    std::vector<std::vector<Part>> runs = sideBySide(threads, [&](std::size_t thread) {
        std::vector<Part> run;
        // The parts are shared out by proportion: 20,000 nodes make 3 parts, of which 2 threads
        // take part 0 and parts 1 to 2. Without nodes there are no threads, so this division never
        // sees a zero.
        for (std::size_t part = partCount * thread / threads; part < partCount * (thread + 1) / threads;
             ++part) {
            if (stale.isCancelled()) break;
            run.emplace_back(nodes, part * partSize, std::min(nodes.size(), (part + 1) * partSize));
        }
        return run;
    });
    parts_.reserve(partCount);
    for (std::vector<Part>& run : runs)
        for (Part& built : run) parts_.push_back(std::move(built));
}

std::shared_ptr<const NodeSearchIndex> NodeSearchIndex::build(
    const std::vector<clientcore::NodeProfile>& nodes, const CancellationToken& stale) {
    // A private constructor: make_shared cannot reach it.
    std::shared_ptr<const NodeSearchIndex> index(new NodeSearchIndex(nodes, stale));
    // A cancelled build may lack parts while size_ still counts every node, so it must not be
    // handed out.
    if (stale.isCancelled()) return nullptr;
    return index;
}

std::string_view NodeSearchIndex::name(std::size_t position) const {
    const Record& at = record(position);
    return part(position).text(at.name, at.line);
}

std::string_view NodeSearchIndex::host(std::size_t position) const {
    // The host lies inside the line. Its length is that of node.host, so this relies on appendLine
    // writing the host unchanged.
    const Record& at = record(position);
    return part(position).text(at.host, at.host + at.hostLength);
}

std::string_view NodeSearchIndex::kindText(std::size_t position) const {
    const Record& at = record(position);
    return part(position).text(at.line, at.kindEnd);
}

std::string_view NodeSearchIndex::line(std::size_t position) const {
    const Part& in = part(position);
    const std::size_t within = position % partSize;
    // The last record of a part has no next name to end at, so its line runs to the end of the
    // buffer.
    const std::size_t end = within + 1 < in.records.size() ? in.records[within + 1].name : in.buffer.size();
    return in.text(in.records[within].line, end);
}

}  // namespace tavorin
