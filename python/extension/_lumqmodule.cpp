// _lumqmodule: the small C core of the Python package, over the library's C interface. It
// holds what must run without the interpreter's lock: compression, expansion, and a line index
// over a compressed file's bytes. Everything else (files, text mode, Dask) is Python.
//
// It uses only the stable ABI of Python 3.11, so one build serves every later version.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lumq/lumq.h"

namespace {

PyObject* lumq_error_type = nullptr;

// Raises LumqError(message) with .code set to the library's value.
PyObject* raise_failure(lumq_error code) {
    PyObject* error = PyObject_CallFunction(lumq_error_type, "s", lumq_error_message(code));
    if (error == nullptr) return nullptr;
    PyObject* value = PyLong_FromLong(static_cast<long>(code));
    if (value == nullptr || PyObject_SetAttrString(error, "code", value) < 0) {
        Py_XDECREF(value);
        Py_DECREF(error);
        return nullptr;
    }
    Py_DECREF(value);
    PyErr_SetObject(lumq_error_type, error);
    Py_DECREF(error);
    return nullptr;
}

// A result the library allocated, handed to Python as bytes and released either way.
PyObject* bytes_of(lumq_error code, char* output, size_t output_size) {
    if (code != LUMQ_OK) return raise_failure(code);
    PyObject* result = PyBytes_FromStringAndSize(output, static_cast<Py_ssize_t>(output_size));
    lumq_free(output);
    return result;
}

// A read-only view of any buffer-protocol object, released when it goes.
class buffer_view {
public:
    buffer_view() = default;
    buffer_view(const buffer_view&) = delete;
    buffer_view& operator=(const buffer_view&) = delete;
    ~buffer_view() { release(); }

    bool take(PyObject* object) {
        if (PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) < 0) return false;
        held_ = true;
        return true;
    }
    void release() {
        if (held_) PyBuffer_Release(&view_);
        held_ = false;
    }
    const char* data() const { return static_cast<const char*>(view_.buf); }
    size_t size() const { return static_cast<size_t>(view_.len); }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// The progress callback runs on the compressing thread with the lock released: it takes the
// lock for each line. The first exception the Python callable raises is kept and raised once
// the compression is over (the library cannot be stopped midway), and later lines are dropped.
struct progress_relay {
    PyObject* callable;
    PyObject* error_type = nullptr;
    PyObject* error_value = nullptr;
    PyObject* error_traceback = nullptr;
};

void relay_progress(const char* line, size_t length, void* context) {
    auto* relay = static_cast<progress_relay*>(context);
    PyGILState_STATE state = PyGILState_Ensure();
    if (relay->error_type == nullptr) {
        // A line may show bytes of the text that are not UTF-8: they come as \xNN escapes.
        PyObject* text =
            PyUnicode_DecodeUTF8(line, static_cast<Py_ssize_t>(length), "backslashreplace");
        PyObject* result = text == nullptr
                               ? nullptr
                               : PyObject_CallFunctionObjArgs(relay->callable, text, nullptr);
        Py_XDECREF(text);
        if (result == nullptr)
            PyErr_Fetch(&relay->error_type, &relay->error_value, &relay->error_traceback);
        Py_XDECREF(result);
    }
    PyGILState_Release(state);
}

PyObject* report_tuple(const lumq_report& report) {
    return Py_BuildValue("(iiiiiii)", report.original_size, report.uncompressed_length,
                         report.compressed_length, report.steps, report.codes_made,
                         report.give_back_steps, report.recombinations);
}

PyObject* module_compress(PyObject*, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"data",   "line_limit", "check",    "resubstitute",
                                  "filter", "threads",    "progress", nullptr};
    PyObject* data = nullptr;
    int line_limit = 250, check = 0, resubstitute = 0, filter = 0, threads = 1;
    PyObject* progress = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|ipppiO", const_cast<char**>(names), &data,
                                     &line_limit, &check, &resubstitute, &filter, &threads,
                                     &progress))
        return nullptr;
    if (progress != Py_None && !PyCallable_Check(progress)) {
        PyErr_SetString(PyExc_TypeError, "progress must be callable or None");
        return nullptr;
    }
    buffer_view input;
    if (!input.take(data)) return nullptr;
    lumq_options options;
    lumq_options_init(&options);
    options.line_limit = line_limit;
    options.check = check;
    options.resubstitute = resubstitute;
    options.filter = filter;
    options.threads = threads;
    lumq_report report{};
    progress_relay relay{progress};
    char* output = nullptr;
    size_t output_size = 0;
    lumq_error code;
    Py_BEGIN_ALLOW_THREADS;
    code = lumq_compress(input.data(), input.size(), &options, &output, &output_size, &report,
                         progress == Py_None ? nullptr : relay_progress, &relay);
    Py_END_ALLOW_THREADS;
    input.release();
    if (relay.error_type != nullptr) {
        lumq_free(output);
        PyErr_Restore(relay.error_type, relay.error_value, relay.error_traceback);
        return nullptr;
    }
    PyObject* compressed = bytes_of(code, output, output_size);
    if (compressed == nullptr) return nullptr;
    PyObject* figures = report_tuple(report);
    if (figures == nullptr) {
        Py_DECREF(compressed);
        return nullptr;
    }
    return Py_BuildValue("(NN)", compressed, figures);
}

PyObject* module_expand(PyObject*, PyObject* data) {
    buffer_view input;
    if (!input.take(data)) return nullptr;
    char* output = nullptr;
    size_t output_size = 0;
    lumq_error code;
    Py_BEGIN_ALLOW_THREADS;
    code = lumq_expand(input.data(), input.size(), &output, &output_size);
    Py_END_ALLOW_THREADS;
    return bytes_of(code, output, output_size);
}

PyObject* module_expand_lines(PyObject*, PyObject* args) {
    PyObject* data = nullptr;
    unsigned long long first = 0, count = 0;
    if (!PyArg_ParseTuple(args, "OKK", &data, &first, &count)) return nullptr;
    buffer_view input;
    if (!input.take(data)) return nullptr;
    char* output = nullptr;
    size_t output_size = 0;
    lumq_error code;
    Py_BEGIN_ALLOW_THREADS;
    code = lumq_expand_lines(input.data(), input.size(), first, count, &output, &output_size);
    Py_END_ALLOW_THREADS;
    return bytes_of(code, output, output_size);
}

// Whether the buffer holds the byte: the lossless check on any bytes-like object.
PyObject* module_holds_byte(PyObject*, PyObject* args) {
    PyObject* data = nullptr;
    int value = 0;
    if (!PyArg_ParseTuple(args, "Oi", &data, &value)) return nullptr;
    buffer_view input;
    if (!input.take(data)) return nullptr;
    bool found;
    Py_BEGIN_ALLOW_THREADS;
    found = input.size() > 0 && std::memchr(input.data(), value, input.size()) != nullptr;
    Py_END_ALLOW_THREADS;
    return PyBool_FromLong(found);
}

PyObject* module_error_message(PyObject*, PyObject* code) {
    long value = PyLong_AsLong(code);
    if (value == -1 && PyErr_Occurred()) return nullptr;
    return PyUnicode_FromString(lumq_error_message(static_cast<lumq_error>(value)));
}

PyObject* module_version(PyObject*, PyObject*) { return PyUnicode_FromString(lumq_version()); }

// ---- LineIndex: where each line of a compressed file starts ------------------------------
//
// A line feed is never a code, so the compressed text has the expanded text's lines, and the
// header followed by any run of whole compressed lines is a valid compressed file of those
// lines alone. The index keeps the start of every 64th compressed line (8 bytes per 64 lines)
// and finds the lines between by their line feeds; a range of lines is expanded as the header
// followed by its compressed bytes. The indexed object's buffer is held for the index's life.

constexpr size_t LINES_PER_MARK = 64;
constexpr size_t HEADER_LINES = 256;

struct line_index {
    PyObject_HEAD;
    buffer_view* view;
    size_t header_size;          // bytes of the 256 header lines
    size_t text_end;             // where the text ends: the first Ctrl-Z, else the file's end
    size_t line_count;           // lines of the text; a last piece without a line feed counts
    std::vector<size_t>* marks;  // marks[k]: offset of line k * LINES_PER_MARK
};

const char* next_line(const char* from, const char* end) {
    const void* feed = std::memchr(from, '\n', static_cast<size_t>(end - from));
    return feed == nullptr ? end : static_cast<const char*>(feed) + 1;
}

// Offset in the file of the start of `line` (the file's size for line_count and beyond).
size_t line_offset(const line_index* index, size_t line) {
    const char* base = index->view->data();
    const char* end = base + index->text_end;
    if (line >= index->line_count) return index->text_end;
    const char* at = base + (*index->marks)[line / LINES_PER_MARK];
    for (size_t skip = line % LINES_PER_MARK; skip > 0; --skip) at = next_line(at, end);
    return static_cast<size_t>(at - base);
}

// The failure lumq_expand gives the bytes, if any (its output is dropped).
lumq_error expansion_failure(const char* bytes, size_t size) {
    char* output = nullptr;
    size_t output_size = 0;
    lumq_error code = lumq_expand(bytes, size, &output, &output_size);
    lumq_free(output);
    return code;
}

// Counts the lines and marks every 64th. The header is judged by the library itself (the
// header alone expanded), so a file the index accepts is one lumq_expand accepts.
lumq_error build_index(line_index* index) {
    const char* base = index->view->data();
    const char* end = base + index->view->size();
    const char* at = nullptr;
    size_t feeds = 0;
    for (const char* scan = base; feeds < HEADER_LINES; ++feeds) {
        const void* feed = std::memchr(scan, '\n', static_cast<size_t>(end - scan));
        if (feed == nullptr) break;
        scan = static_cast<const char*>(feed) + 1;
        at = scan;
    }
    if (feeds < HEADER_LINES) at = end;  // a header cut short: no text, if the library takes it
    lumq_error code = expansion_failure(base, static_cast<size_t>(at - base));
    if (code != LUMQ_OK) return code;
    index->header_size = static_cast<size_t>(at - base);
    // Expansion takes a Ctrl-Z as the end of the text, as text-mode reading does: the lines
    // stop there too.
    const void* stop = std::memchr(at, 0x1a, static_cast<size_t>(end - at));
    if (stop != nullptr) end = static_cast<const char*>(stop);
    index->text_end = static_cast<size_t>(end - base);
    size_t lines = 0;
    while (at < end) {
        if (lines % LINES_PER_MARK == 0) index->marks->push_back(static_cast<size_t>(at - base));
        at = next_line(at, end);
        ++lines;
    }
    index->line_count = lines;
    return LUMQ_OK;
}

void line_index_dealloc(PyObject* self) {
    auto* index = reinterpret_cast<line_index*>(self);
    delete index->view;
    delete index->marks;
    PyTypeObject* type = Py_TYPE(self);
    auto* release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    Py_DECREF(type);
}

PyObject* line_index_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"data", nullptr};
    PyObject* data = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O", const_cast<char**>(names), &data))
        return nullptr;
    auto* allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    auto* index = reinterpret_cast<line_index*>(allocate(type, 0));
    if (index == nullptr) return nullptr;
    index->view = new (std::nothrow) buffer_view;
    index->marks = new (std::nothrow) std::vector<size_t>;
    if (index->view == nullptr || index->marks == nullptr) {
        Py_DECREF(index);
        return PyErr_NoMemory();
    }
    if (!index->view->take(data)) {
        Py_DECREF(index);
        return nullptr;
    }
    lumq_error code = LUMQ_OK;
    Py_BEGIN_ALLOW_THREADS;
    try {
        code = build_index(index);
    } catch (const std::bad_alloc&) {
        code = LUMQ_ERROR_OUT_OF_MEMORY;
    }
    Py_END_ALLOW_THREADS;
    if (code != LUMQ_OK) {
        Py_DECREF(index);
        return raise_failure(code);
    }
    return reinterpret_cast<PyObject*>(index);
}

// Expands lines [first, first + count) of the text (clipped to the lines there are).
lumq_error expand_range(const line_index* index, size_t first, size_t count, char** output,
                        size_t* output_size) {
    if (first > index->line_count) first = index->line_count;
    if (count > index->line_count - first) count = index->line_count - first;
    size_t from = line_offset(index, first);
    size_t to = line_offset(index, first + count);
    try {
        std::string file;
        file.reserve(index->header_size + (to - from));
        file.append(index->view->data(), index->header_size);
        file.append(index->view->data() + from, to - from);
        return lumq_expand(file.data(), file.size(), output, output_size);
    } catch (const std::bad_alloc&) {
        return LUMQ_ERROR_OUT_OF_MEMORY;
    }
}

PyObject* line_index_expand(PyObject* self, PyObject* args) {
    unsigned long long first = 0, count = 0;
    if (!PyArg_ParseTuple(args, "KK", &first, &count)) return nullptr;
    auto* index = reinterpret_cast<line_index*>(self);
    char* output = nullptr;
    size_t output_size = 0;
    lumq_error code;
    Py_BEGIN_ALLOW_THREADS;
    code = expand_range(index, first, count, &output, &output_size);
    Py_END_ALLOW_THREADS;
    return bytes_of(code, output, output_size);
}

// The lines at the given positions (each already in range), one bytes object each: a batch
// pays for the lock and the call once.
PyObject* line_index_lines_at(PyObject* self, PyObject* positions) {
    auto* index = reinterpret_cast<line_index*>(self);
    PyObject* sequence = PySequence_Fast(positions, "positions must be a sequence");
    if (sequence == nullptr) return nullptr;
    Py_ssize_t count = PySequence_Size(sequence);
    std::vector<size_t> wanted;
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* item = PySequence_GetItem(sequence, k);
        size_t value = item == nullptr ? 0 : PyLong_AsSize_t(item);
        Py_XDECREF(item);
        if (PyErr_Occurred()) {
            Py_DECREF(sequence);
            return nullptr;
        }
        wanted.push_back(value);
    }
    Py_DECREF(sequence);
    PyObject* result = PyList_New(count);
    if (result == nullptr) return nullptr;
    for (Py_ssize_t k = 0; k < count; ++k) {
        char* output = nullptr;
        size_t output_size = 0;
        lumq_error code = expand_range(index, wanted[k], 1, &output, &output_size);
        PyObject* line = bytes_of(code, output, output_size);
        if (line == nullptr) {
            Py_DECREF(result);
            return nullptr;
        }
        PyList_SetItem(result, k, line);
    }
    return result;
}

PyObject* line_index_offset(PyObject* self, PyObject* line) {
    size_t value = PyLong_AsSize_t(line);
    if (value == static_cast<size_t>(-1) && PyErr_Occurred()) return nullptr;
    return PyLong_FromSize_t(line_offset(reinterpret_cast<line_index*>(self), value));
}

PyObject* line_index_lines(PyObject* self, void*) {
    return PyLong_FromSize_t(reinterpret_cast<line_index*>(self)->line_count);
}

PyObject* line_index_header_size(PyObject* self, void*) {
    return PyLong_FromSize_t(reinterpret_cast<line_index*>(self)->header_size);
}

PyObject* line_index_size(PyObject* self, void*) {
    return PyLong_FromSize_t(reinterpret_cast<line_index*>(self)->view->size());
}

PyObject* line_index_text_end(PyObject* self, void*) {
    return PyLong_FromSize_t(reinterpret_cast<line_index*>(self)->text_end);
}

Py_ssize_t line_index_length(PyObject* self) {
    return static_cast<Py_ssize_t>(reinterpret_cast<line_index*>(self)->line_count);
}

PyMethodDef line_index_methods[] = {
    {"expand", line_index_expand, METH_VARARGS,
     "expand(first, count) -> bytes: lines first .. first + count - 1 of the text."},
    {"lines_at", line_index_lines_at, METH_O,
     "lines_at(positions) -> list of bytes: one line for each position, each in range."},
    {"offset", line_index_offset, METH_O,
     "offset(line) -> int: where the line starts in the compressed file."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef line_index_getset[] = {
    {"lines", line_index_lines, nullptr, "lines of the text", nullptr},
    {"header_size", line_index_header_size, nullptr, "bytes of the 256 header lines", nullptr},
    {"size", line_index_size, nullptr, "bytes of the compressed file", nullptr},
    {"text_end", line_index_text_end, nullptr, "where the compressed text ends", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot line_index_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("LineIndex(data): the line starts of a compressed file's bytes.")},
    {Py_tp_new, reinterpret_cast<void*>(line_index_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(line_index_dealloc)},
    {Py_tp_methods, line_index_methods},
    {Py_tp_getset, line_index_getset},
    {Py_sq_length, reinterpret_cast<void*>(line_index_length)},
    {0, nullptr}};

PyType_Spec line_index_spec = {"lumq._lumq.LineIndex", sizeof(line_index), 0, Py_TPFLAGS_DEFAULT,
                               line_index_slots};

PyMethodDef module_methods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(module_compress)),
     METH_VARARGS | METH_KEYWORDS,
     "compress(data, line_limit, check, resubstitute, filter, threads, progress) -> "
     "(bytes, report)"},
    {"expand", module_expand, METH_O, "expand(data) -> bytes"},
    {"expand_lines", module_expand_lines, METH_VARARGS,
     "expand_lines(data, first, count) -> bytes"},
    {"holds_byte", module_holds_byte, METH_VARARGS, "holds_byte(data, value) -> bool"},
    {"error_message", module_error_message, METH_O, "error_message(code) -> str"},
    {"version", module_version, METH_NOARGS, "version() -> str"},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_definition = {PyModuleDef_HEAD_INIT,
                                 "_lumq",
                                 "The C core of lumq: see the lumq package.",
                                 -1,
                                 module_methods,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__lumq(void) {
    PyObject* module = PyModule_Create(&module_definition);
    if (module == nullptr) return nullptr;
    lumq_error_type = PyErr_NewExceptionWithDoc(
        "lumq.LumqError",
        "A failure of the lumq library: .code is its lumq_error value, str() its message.",
        PyExc_OSError, nullptr);
    if (lumq_error_type == nullptr || PyModule_AddObject(module, "LumqError", lumq_error_type) < 0)
        goto failed;
    Py_INCREF(lumq_error_type);
    {
        PyObject* type = PyType_FromSpec(&line_index_spec);
        if (type == nullptr || PyModule_AddObject(module, "LineIndex", type) < 0) goto failed;
    }
    return module;
failed:
    Py_DECREF(module);
    return nullptr;
}
