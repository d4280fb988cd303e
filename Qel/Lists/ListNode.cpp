#include "Qel/Lists/ListNode.h"

namespace qel {

ListNode::~ListNode() {
  Unlink();
  while (first_child_) first_child_->Unlink();
}

bool ListNode::CanTake(ListNode* node) const {
  return node && node != this && !HasAncestor(node);
}

void ListNode::PrependChild(ListNode* node) {
  if (!CanTake(node) || (first_child_ == nullptr) != (last_child_ == nullptr)) return;
  node->Unlink();
  if (!first_child_) {
    first_child_ = last_child_ = node;
  } else {
    node->next_sibling_ = first_child_;
    first_child_->previous_sibling_ = node;
    first_child_ = node;
  }
  node->parent_ = this;
}

void ListNode::AppendChild(ListNode* node) {
  if (!CanTake(node) || (first_child_ == nullptr) != (last_child_ == nullptr)) return;
  node->Unlink();
  if (!last_child_) {
    first_child_ = last_child_ = node;
  } else {
    node->previous_sibling_ = last_child_;
    last_child_->next_sibling_ = node;
    last_child_ = node;
  }
  node->parent_ = this;
}

void ListNode::InsertAfter(ListNode* node) {
  // A node above this one would end up as its own sibling's ancestor.
  if (!CanTake(node)) return;
  node->Unlink();
  node->parent_ = parent_;
  node->previous_sibling_ = this;
  node->next_sibling_ = next_sibling_;
  if (next_sibling_) {
    next_sibling_->previous_sibling_ = node;
  } else if (parent_) {
    parent_->last_child_ = node;
  }
  next_sibling_ = node;
}

void ListNode::InsertBefore(ListNode* node) {
  if (!CanTake(node)) return;
  node->Unlink();
  node->parent_ = parent_;
  node->next_sibling_ = this;
  node->previous_sibling_ = previous_sibling_;
  if (previous_sibling_) {
    previous_sibling_->next_sibling_ = node;
  } else if (parent_) {
    parent_->first_child_ = node;
  }
  previous_sibling_ = node;
}

void ListNode::RemoveDescendant(ListNode* node) {
  if (node && IsInSubtree(node)) node->Unlink();
}

void ListNode::Unlink() {
  if (previous_sibling_) {
    previous_sibling_->next_sibling_ = next_sibling_;
  } else if (parent_ && parent_->first_child_ == this) {
    parent_->first_child_ = next_sibling_;
  }
  if (next_sibling_) {
    next_sibling_->previous_sibling_ = previous_sibling_;
  } else if (parent_ && parent_->last_child_ == this) {
    parent_->last_child_ = previous_sibling_;
  }
  parent_ = next_sibling_ = previous_sibling_ = nullptr;
}

ListNode* ListNode::GetRoot() {
  ListNode* node = this;
  while (node->parent_) node = node->parent_;
  return node;
}

bool ListNode::HasAncestor(const ListNode* node) const {
  if (!node) return false;
  for (const ListNode* up = parent_; up; up = up->parent_) {
    if (up == node) return true;
  }
  return false;
}

bool ListNode::IsInSubtree(const ListNode* node) const {
  // Climb from the node: it is in the forest that starts here when this node or a later sibling of it is
  // the node itself or one of its ancestors. Only the ancestor that shares this node's parent can be such
  // a sibling, so at most one sibling run is walked.
  for (const ListNode* up = node; up; up = up->parent_) {
    if (up == this) return true;
    if (up->parent_ == parent_) {
      for (const ListNode* before = up->previous_sibling_; before; before = before->previous_sibling_) {
        if (before == this) return true;
      }
      return false;
    }
  }
  return false;
}

ListNode* ListNode::NextInSubtree(const ListNode* top) const {
  if (first_child_) return first_child_;
  for (const ListNode* node = this; node && node != top; node = node->parent_) {
    if (node->next_sibling_) return node->next_sibling_;
  }
  return nullptr;
}

}  // namespace qel
