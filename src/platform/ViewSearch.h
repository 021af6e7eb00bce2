#pragma once

namespace tovrin::platform::viewSearch
{
/** The first node, depth-first in pre-order, for which isWanted holds (a node before its children,
    children in their order); Node{} when there is none. children (node) gives an iterable. */
template <typename Node, typename IsWanted, typename Children>
Node findFirst (Node root, const IsWanted& isWanted, const Children& children)
{
    if (root == Node {})
        return Node {};
    if (isWanted (root))
        return root;
    for (const auto& child : children (root))
        if (auto found = findFirst<Node> (child, isWanted, children); found != Node {})
            return found;
    return Node {};
}
} // namespace tovrin::platform::viewSearch
