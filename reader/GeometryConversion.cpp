// The geometry: the node records as the map's node table, built once per change of the nodes.
#include "RecordComparison.h"
#include "TableConversion.h"

namespace tarvo::conversion {

// convertGeometry copies all the records with one memcpy, so the two structs must agree in size
// and in the offsets of the listed fields; a field moved in one of them alone stops the build
// here.
static_assert(sizeof(GeometryNode) == sizeof(TrackNodeRecord) && offsetof(GeometryNode, id) == offsetof(TrackNodeRecord, id)
                  && offsetof(GeometryNode, linkA) == offsetof(TrackNodeRecord, linkA)
                  && offsetof(GeometryNode, linkB) == offsetof(TrackNodeRecord, linkB)
                  && offsetof(GeometryNode, x) == offsetof(TrackNodeRecord, x)
                  && offsetof(GeometryNode, y) == offsetof(TrackNodeRecord, y),
              "the node table is the node records' bytes");

void convertGeometry(Context &context, LiveSnapshot &out)
{
    // Equal node bytes hand on the previous NetworkGeometry object itself, not an equal copy, and
    // set geometryUnchanged. Without an earlier snapshot and result to compare with, the table is
    // built anew.
    if (context.before && context.previous && sameRecords(context.before->trackNodes, context.snapshot.trackNodes)) {
        context.geometry = context.previous->geometry;
        context.geometryUnchanged = true;
    } else {
        const auto &records = context.snapshot.trackNodes;
        std::vector<GeometryNode> nodes(records.size());
        if (!nodes.empty())
            std::memcpy(static_cast<void *>(nodes.data()), records.data(), records.size() * sizeof(TrackNodeRecord));
        context.geometry = std::make_shared<const NetworkGeometry>(std::move(nodes));
    }
    out.geometry = context.geometry;
}

} // namespace tarvo::conversion
