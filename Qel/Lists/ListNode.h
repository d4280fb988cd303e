#pragma once
// The tree link record every list row carries: parent, both ends of the child list and both siblings.
// Every walk here follows links in loops, so a level of many thousand siblings or a chain of many
// thousand levels never deepens the stack.
#include <cstdint>

namespace qel {

class ListEntry;

class ListNode {
 public:
  ListNode() = default;
  // Leaves the parent's child list and lets go of its own children, which keep their subtrees.
  virtual ~ListNode();
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;

  // Each unlinks the node first; nothing for null, for this node or for one of its ancestors (which
  // would make a cycle), and nothing when only one end of the child list is set.
  virtual void PrependChild(ListNode* node);
  virtual void AppendChild(ListNode* node);
  // Beside this node in its parent's list (or among parentless siblings).
  virtual void InsertAfter(ListNode* node);
  virtual void InsertBefore(ListNode* node);
  // Unlinks the node when it is this node or lies in this node's tree or the trees of its later siblings.
  virtual void RemoveDescendant(ListNode* node);
  // Joins the neighbours around this node and clears its parent and sibling links; its children stay.
  virtual void Unlink();
  // The row this node belongs to; null for a bare node.
  virtual ListEntry* AsEntry() { return nullptr; }

  ListNode* GetParent() const { return parent_; }
  ListNode* GetFirstChild() const { return first_child_; }
  ListNode* GetLastChild() const { return last_child_; }
  ListNode* GetNextSibling() const { return next_sibling_; }
  ListNode* GetPreviousSibling() const { return previous_sibling_; }
  // Follows the parent links to the top node (this node without a parent).
  ListNode* GetRoot();
  // True when `node` is a parent, grandparent, ... of this node.
  bool HasAncestor(const ListNode* node) const;
  // True when `node` is this node or lies below it, or in the tree of one of its later siblings.
  bool IsInSubtree(const ListNode* node) const;
  // The node after this one in depth-first order, staying below `top` (null past its subtree).
  ListNode* NextInSubtree(const ListNode* top) const;

 private:
  // The common part of the four link operations: false when the node cannot go there.
  bool CanTake(ListNode* node) const;

  ListNode* parent_ = nullptr;
  ListNode* first_child_ = nullptr;
  ListNode* last_child_ = nullptr;
  ListNode* next_sibling_ = nullptr;
  ListNode* previous_sibling_ = nullptr;
};

}  // namespace qel
