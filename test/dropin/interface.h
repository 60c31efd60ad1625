// SPDX-License-Identifier: MIT
// The five classes as a host written against the published interface
// declares them: the members each class lists, in their listed signatures,
// and the fields in their listed order and widths, made public here so that
// the host can check what the library does to them. It deliberately does
// not include trelm/trelm.h: a host built from this declaration must link
// against libtrelmdll and work, or the library does not provide the
// interface it promises.

#ifndef TRELM_DROPIN_INTERFACE_H
#define TRELM_DROPIN_INTERFACE_H

namespace trelm {

class allocater {
 public:
  virtual void* alloc(int size, const char* tag) = 0;
  virtual void release(void* block) = 0;
};

class objlist {
 public:
  objlist(int elemsize, int blocksize);
  objlist(allocater* source, int elemsize, int blocksize);
  ~objlist();
  void* add(void* obj);
  void* first();
  void* next();
  void start(int n);
  void* obj(int i) const;
  void* operator[](int i) const;
  int count() const;
  void reset();

  int elemsize;
  int blocksize;
  int elemcount;
  void* head;
  void* tail;
  int curpos;
  void* curblock;
  allocater* source;
};

class reflist {
 public:
  reflist(int blocksize = 128);
  reflist(allocater* source, int blocksize);
  ~reflist();
  bool add(void* p);
  void* first();
  void* next();
  void start(int n);
  void* operator[](int i);
  bool replace(void* p, int i);
  int count() const;
  void reset();

  int blocksize;
  int elemcount;
  void* head;
  void* tail;
  int curpos;
  void* curblock;
  allocater* source;
};

class namedobjlist : public objlist {
 public:
  namedobjlist(int objsize, int blocksize, int namesize);
  namedobjlist(allocater* source, int objsize, int blocksize, int namesize);
  ~namedobjlist();
  void* add(void* obj, const char* name);
  void* first(char** name);
  void* next(char** name);
  void* first();
  void* next();
  char* name(void* obj);
  void* obj(int i) const;
  void* operator[](int i);
  void* find(const char* key);

  int namesize;
};

class namedreflist : public namedobjlist {
 public:
  namedreflist(int blocksize = 8, int namesize = 64);
  namedreflist(allocater* source, int blocksize, int namesize);
  ~namedreflist();
  bool add(void* p, const char* name);
  void* first();
  void* next();
  void* first(char** name);
  void* next(char** name);
  void* operator[](int i);
  void* find(const char* key);
  char* name(void* p);
};

}  // namespace trelm

#endif  // TRELM_DROPIN_INTERFACE_H
