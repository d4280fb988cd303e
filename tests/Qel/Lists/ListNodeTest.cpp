// The tree links of list rows: each operation on a small named tree, checked as the whole tree's shape and
// its links read both ways; wide and deep trees walked without recursion.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Lists/ListNode.h"

namespace qel::test {
namespace {

// Nodes a..g by name; the tree starts as r(a(c d) b) and e, f, g stand alone.
struct NamedForest {
  // The map owns the nodes; the tree links between them own nothing. Nodes can therefore be
  // unlinked, or one erased, while its former children live on.
  std::map<char, std::unique_ptr<ListNode>> nodes;
  NamedForest() {
    for (char name : std::string("rabcdefg")) nodes[name] = std::make_unique<ListNode>();
    at('r').AppendChild(&at('a'));
    at('r').AppendChild(&at('b'));
    at('a').AppendChild(&at('c'));
    at('a').AppendChild(&at('d'));
  }
  // Throws for a name that was erased, so a case cannot go on with a destroyed node.
  ListNode& at(char name) { return *nodes.at(name); }
  // Searches by address, so it never reads through the pointer. A node outside the forest, or
  // null, gives "?".
  char NameOf(const ListNode* node) const {
    for (const auto& [name, owned] : nodes) {
      if (owned.get() == node) return name;
    }
    return '?';
  }
  // "r(a(c d) b)"; adds "!" where the backward links or the parent links disagree with the forward walk.
  std::string Shape(const ListNode& node) const {
    std::string text(1, NameOf(&node));
    // A node without a first child must have no last child either; a leftover last link turns "c"
    // into "c!".
    if (!node.GetFirstChild()) return node.GetLastChild() ? text + "!" : text;
    text += "(";
    const ListNode* previous = nullptr;
    // The text comes from the forward links, and the other links are held against it. If d left a
    // but a's last link still pointed to d, a would read "a(c!)" and the comparison with the
    // expected shape would fail.
    for (const ListNode* child = node.GetFirstChild(); child; child = child->GetNextSibling()) {
      if (previous) text += " ";
      text += Shape(*child);
      if (child->GetParent() != &node || child->GetPreviousSibling() != previous) text += "!";
      previous = child;
    }
    // After the loop, previous is the child the forward walk ended on, which the last link must
    // name.
    if (node.GetLastChild() != previous) text += "!";
    return text + ")";
  }
};

// One table row: act changes a fresh forest, and root_shape is what hangs from r afterwards. Nodes
// that were cut off from r do not appear in it, so "r(b)" says nothing about where a went.
struct NodeCase {
  const char* name;
  std::function<void(NamedForest&)> act;
  const char* root_shape;
};

class ListNodeOperation : public ::testing::TestWithParam<NodeCase> {};

TEST_P(ListNodeOperation, LeavesTheExpectedConsistentTree) {
  NamedForest forest;
  GetParam().act(forest);
  EXPECT_EQ(forest.Shape(forest.at('r')), GetParam().root_shape);
}

const NodeCase kNodeCases[] = {
    {"AppendToEmpty", [](NamedForest& f) { f.at('b').AppendChild(&f.at('e')); }, "r(a(c d) b(e))"},
    {"AppendAfterLast", [](NamedForest& f) { f.at('a').AppendChild(&f.at('e')); }, "r(a(c d e) b)"},
    {"PrependBeforeFirst", [](NamedForest& f) { f.at('a').PrependChild(&f.at('e')); }, "r(a(e c d) b)"},
    {"PrependToEmpty", [](NamedForest& f) { f.at('c').PrependChild(&f.at('e')); }, "r(a(c(e) d) b)"},
    {"AppendMovesFromOldParent", [](NamedForest& f) { f.at('b').AppendChild(&f.at('c')); }, "r(a(d) b(c))"},
    {"PrependMovesWithSubtree", [](NamedForest& f) { f.at('b').PrependChild(&f.at('a')); }, "r(b(a(c d)))"},
    {"AppendOwnChildAgainGoesLast", [](NamedForest& f) { f.at('a').AppendChild(&f.at('c')); }, "r(a(d c) b)"},
    {"InsertAfterLastBecomesLast", [](NamedForest& f) { f.at('d').InsertAfter(&f.at('e')); }, "r(a(c d e) b)"},
    {"InsertAfterMiddle", [](NamedForest& f) { f.at('c').InsertAfter(&f.at('e')); }, "r(a(c e d) b)"},
    {"InsertBeforeFirstBecomesFirst", [](NamedForest& f) { f.at('c').InsertBefore(&f.at('e')); }, "r(a(e c d) b)"},
    {"InsertBeforeMiddle", [](NamedForest& f) { f.at('b').InsertBefore(&f.at('d')); }, "r(a(c) d b)"},
    {"UnlinkFirst", [](NamedForest& f) { f.at('c').Unlink(); }, "r(a(d) b)"},
    {"UnlinkLast", [](NamedForest& f) { f.at('b').Unlink(); }, "r(a(c d))"},
    {"UnlinkOnlyChildEmptiesBothEnds",
     [](NamedForest& f) {
       // After the first call d is both first and last child. The second must clear both ends, or
       // Shape would add a "!" to a.
       f.at('c').Unlink();
       f.at('d').Unlink();
     },
     "r(a b)"},
    {"UnlinkKeepsOwnChildren", [](NamedForest& f) { f.at('a').Unlink(); }, "r(b)"},
    {"RemoveDescendantBelow", [](NamedForest& f) { f.at('r').RemoveDescendant(&f.at('d')); }, "r(a(c) b)"},
    {"RemoveDescendantInLaterSiblingTree", [](NamedForest& f) { f.at('b').InsertBefore(&f.at('e'));
       // The top row is now a, e, b with f below e. f is not under a, yet a can remove it, because
       // the search covers a's own tree and those of its later siblings. The next two cases show
       // the limits: an earlier sibling's tree and a separate tree are left alone.
       f.at('e').AppendChild(&f.at('f'));
       f.at('a').RemoveDescendant(&f.at('f')); },
     "r(a(c d) e b)"},
    {"RemoveDescendantIgnoresEarlierSibling", [](NamedForest& f) { f.at('b').RemoveDescendant(&f.at('c')); },
     "r(a(c d) b)"},
    {"RemoveDescendantIgnoresStranger", [](NamedForest& f) { f.at('a').RemoveDescendant(&f.at('e')); },
     "r(a(c d) b)"},
    {"NullIsIgnored",
     [](NamedForest& f) {
       f.at('a').AppendChild(nullptr);
       f.at('a').PrependChild(nullptr);
       f.at('a').InsertAfter(nullptr);
       f.at('a').InsertBefore(nullptr);
       f.at('a').RemoveDescendant(nullptr);
     },
     "r(a(c d) b)"},
    {"AncestorCannotBecomeChild",
     [](NamedForest& f) {
       // Each of these would close a loop in the parent links. InsertAfter counts as well: placed
       // beside d, a would become a child of itself. The calls are refused before anything is
       // unlinked, so the tree keeps its starting shape.
       f.at('c').AppendChild(&f.at('a'));
       f.at('c').PrependChild(&f.at('r'));
       f.at('d').InsertAfter(&f.at('a'));
       f.at('a').AppendChild(&f.at('a'));
     },
     "r(a(c d) b)"},
    {"DestroyedNodeLeavesItsParent", [](NamedForest& f) { f.nodes.erase('a'); }, "r(b)"},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, ListNodeOperation, ::testing::ValuesIn(kNodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListNode, RootAncestorAndSubtreeQueries) {
  NamedForest forest;
  EXPECT_EQ(forest.at('d').GetRoot(), &forest.at('r'));
  EXPECT_EQ(forest.at('e').GetRoot(), &forest.at('e'));
  EXPECT_TRUE(forest.at('d').HasAncestor(&forest.at('a')));
  EXPECT_TRUE(forest.at('d').HasAncestor(&forest.at('r')));
  // A node is not its own ancestor, though it does count as part of its own subtree below.
  EXPECT_FALSE(forest.at('d').HasAncestor(&forest.at('d')));
  EXPECT_FALSE(forest.at('d').HasAncestor(&forest.at('b')));
  EXPECT_TRUE(forest.at('a').IsInSubtree(&forest.at('a')));
  EXPECT_TRUE(forest.at('a').IsInSubtree(&forest.at('d')));
  EXPECT_TRUE(forest.at('a').IsInSubtree(&forest.at('b'))) << "later siblings' trees count";
  EXPECT_FALSE(forest.at('b').IsInSubtree(&forest.at('a')));
  EXPECT_FALSE(forest.at('c').IsInSubtree(&forest.at('a')));
  EXPECT_FALSE(forest.at('a').IsInSubtree(&forest.at('r')));
  EXPECT_EQ(forest.at('c').GetNextSibling(), &forest.at('d'));
  EXPECT_EQ(forest.at('d').GetNextSibling(), nullptr);
  // Depth-first walk of a's tree: a c d, then out.
  std::string walk;
  // The argument bounds the walk: after d it climbs back to a and ends there, without going on to
  // b. This is narrower than IsInSubtree, which takes in later siblings.
  for (const ListNode* n = &forest.at('a'); n; n = n->NextInSubtree(&forest.at('a'))) walk += forest.NameOf(n);
  EXPECT_EQ(walk, "acd");
}

// First 100000 siblings under one parent, then a chain 100000 levels deep, so that recursion along
// either the sibling or the child links would show.
TEST(ListNode, WideAndDeepTreesNeedNoRecursion) {
  constexpr size_t kWide = 100000;
  constexpr size_t kDeep = 100000;
  std::vector<std::unique_ptr<ListNode>> row(kWide);
  ListNode top;
  for (auto& node : row) {
    node = std::make_unique<ListNode>();
    top.AppendChild(node.get());
  }
  // The last node is found from the first by way of the sibling links, as neither lies below the
  // other.
  EXPECT_TRUE(row.front()->IsInSubtree(row.back().get()));
  top.RemoveDescendant(row.back().get());
  // With the last of the 100000 gone, the one at index 99998 has to take over as last child.
  EXPECT_EQ(top.GetLastChild(), row[kWide - 2].get());

  std::vector<std::unique_ptr<ListNode>> chain(kDeep);
  for (size_t i = 0; i < kDeep; ++i) {
    chain[i] = std::make_unique<ListNode>();
    if (i) chain[i - 1]->AppendChild(chain[i].get());
  }
  EXPECT_EQ(chain.back()->GetRoot(), chain.front().get());
  EXPECT_TRUE(chain.front()->IsInSubtree(chain.back().get()));
  chain.back()->AppendChild(chain.front().get());  // a cycle: refused
  EXPECT_EQ(chain.back()->GetFirstChild(), nullptr);
  size_t walked = 0;
  // Counts the chain from its top. A node visited twice or left out would make the total differ
  // from 100000.
  for (const ListNode* n = chain.front().get(); n; n = n->NextInSubtree(chain.front().get())) ++walked;
  EXPECT_EQ(walked, kDeep);
  // Destroying the top first lets the rest go link by link.
  chain.front().reset();
  // A dying parent clears its child's parent link, so chain[1] is now a root and does not point at
  // freed memory.
  EXPECT_EQ(chain[1]->GetParent(), nullptr);
}

}  // namespace
}  // namespace qel::test
