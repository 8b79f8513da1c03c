// Registry of the native buffers handed to Java: a list of OsMalloc'd nodes
// under one lock.
#include "jni/native_buffers.h"

#include <mutex>

#include "frame/os_wrappers.h"

namespace zv::jni {
namespace {

struct Node {
  Node* next;
  uint8_t* block;  // owned
  size_t size;
};

std::mutex g_lock;
Node* g_head = nullptr;  // guarded by g_lock

uint8_t* as_block(jlong value) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(static_cast<uint64_t>(value)));
}

// The link that points at the node of `block`, or the list's end.
Node** find_locked(uint8_t* block) {
  Node** link = &g_head;
  while (*link != nullptr && (*link)->block != block) link = &(*link)->next;
  return link;
}

}  // namespace

jlong register_native_buffer(void* block, size_t size) {
  if (block == nullptr) return 0;
  auto* node = static_cast<Node*>(ZORVIKIVO_OsMalloc(sizeof(Node)));
  if (node == nullptr) {
    ZORVIKIVO_OsFree(block);
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  *node = Node{g_head, static_cast<uint8_t*>(block), size};
  g_head = node;
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(block));
}

size_t native_buffer_size(jlong value) {
  if (value == 0) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  Node* node = *find_locked(as_block(value));
  return node != nullptr ? node->size : 0;
}

bool release_native_buffer(jlong value) {
  if (value == 0) return false;
  Node* node = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    Node** link = find_locked(as_block(value));
    node = *link;
    if (node == nullptr) return false;
    *link = node->next;
  }
  ZORVIKIVO_OsFree(node->block);
  ZORVIKIVO_OsFree(node);
  return true;
}

size_t native_buffer_count() {
  std::lock_guard<std::mutex> guard(g_lock);
  size_t n = 0;
  for (Node* p = g_head; p != nullptr; p = p->next) ++n;
  return n;
}

}  // namespace zv::jni
