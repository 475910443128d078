// _lumqmodule: the small C core of the Python package, over the library's C interface. It
// holds what must run without the interpreter's lock: compression, expansion, the library's
// reader and its search. Everything else (files, text mode, Dask) is Python.
//
// It uses only the stable ABI of Python 3.11, so one build serves every later version.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "lumq/lumq.h"

namespace {

// Created once in PyInit__lumq and read by raise_failure. The global holds its own reference,
// separate from the module's attribute, so failures can still be raised if someone deletes
// LumqError from the module. It is process-wide state, which is why module_definition declares a
// size of -1.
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
    // Neither PyObject_SetAttrString nor PyErr_SetObject takes over the caller's reference, so the
    // references to the number and to the exception made here must both be dropped.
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

    // PyBUF_SIMPLE asks for one contiguous run of bytes and accepts read-only memory. A str raises
    // TypeError and a stepped memoryview such as view[::2] raises BufferError, both already set
    // when this returns false. Call it only on an instance that holds nothing, since it overwrites
    // view_ without releasing it.
    bool take(PyObject* object) {
        if (PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) < 0) return false;
        held_ = true;
        return true;
    }
    // Clearing held_ makes a second call harmless: module_compress releases early and the
    // destructor then finds nothing to do.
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
// lock for each line. An exception the Python callable raises cancels the compression (the
// library stops at once and frees what it made) and is raised in its place.
struct progress_relay {
    PyObject* callable;
    bool as_bytes;
    // The three error fields own their references once PyErr_Fetch has filled them.
    // module_compress gives them back through PyErr_Restore; a path that skipped that would leak
    // them and lose the exception.
    PyObject* error_type = nullptr;
    PyObject* error_value = nullptr;
    PyObject* error_traceback = nullptr;
};

// The return value is the library's signal: 0 goes on, 1 cancels. Events without a line return
// before PyGILState_Ensure, so they don't pay for taking the lock.
int relay_progress(const lumq_progress_event* event, void* context) {
    auto* relay = static_cast<progress_relay*>(context);
    if (event->line_length == 0) return 0;  // an event that completes no line
    const char* line = event->line;
    size_t length = event->line_length;
    PyGILState_STATE state = PyGILState_Ensure();
    // Once an exception is stored, a further event must not call Python again: a second
    // PyErr_Fetch would overwrite the first exception and leak it. Such an event just repeats the
    // request to cancel.
    if (relay->error_type == nullptr) {
        // A line may show bytes of the text that are not UTF-8: they come as \xNN escapes
        // (or the caller takes the bytes themselves).
        PyObject* text =
            relay->as_bytes
                ? PyBytes_FromStringAndSize(line, static_cast<Py_ssize_t>(length))
                : PyUnicode_DecodeUTF8(line, static_cast<Py_ssize_t>(length), "backslashreplace");
        // A failure to build the text joins the same path as an exception from the callable:
        // result is null, PyErr_Fetch moves the pending error into the relay and clears it from
        // this thread, and the compression is cancelled. The callable's own return value is
        // ignored, so returning False does not cancel.
        PyObject* result = text == nullptr
                               ? nullptr
                               : PyObject_CallFunctionObjArgs(relay->callable, text, nullptr);
        Py_XDECREF(text);
        if (result == nullptr)
            PyErr_Fetch(&relay->error_type, &relay->error_value, &relay->error_traceback);
        Py_XDECREF(result);
    }
    bool cancel = relay->error_type != nullptr;
    PyGILState_Release(state);
    return cancel ? 1 : 0;
}

// The Python side receives these figures by position, so the order here is part of the interface.
// Adding a field means adding both an `i` to the format and an argument, because Py_BuildValue
// cannot check that the two agree.
PyObject* report_tuple(const lumq_report& report) {
    return Py_BuildValue("(iiiiiii)", report.original_size, report.uncompressed_length,
                         report.compressed_length, report.steps, report.codes_made,
                         report.give_back_steps, report.recombinations);
}

PyObject* module_compress(PyObject*, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"data",         "line_limit",     "check",
                                  "resubstitute", "filter",         "threads",
                                  "progress",     "progress_bytes", nullptr};
    PyObject* data = nullptr;
    // These are the values used when the caller omits an argument. Filtering is off unless asked
    // for, unlike the default in settings, and line_limit is passed on without a range check here.
    int line_limit = 250, check = 0, resubstitute = 0, filter = 0, threads = 1;
    PyObject* progress = Py_None;
    int progress_bytes = 0;
    // The format letters must follow the order of names and of the addresses: O is data, i
    // line_limit, ppp the three switches, i threads, O progress and p progress_bytes. Each p
    // accepts any Python object and stores its truth as 0 or 1, so the switches must be int, not
    // bool.
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|ipppiOp", const_cast<char**>(names), &data,
                                     &line_limit, &check, &resubstitute, &filter, &threads,
                                     &progress, &progress_bytes))
        return nullptr;
    if (progress != Py_None && !PyCallable_Check(progress)) {
        PyErr_SetString(PyExc_TypeError, "progress must be callable or None");
        return nullptr;
    }
    buffer_view input;
    if (!input.take(data)) return nullptr;
    lumq_options options;
    // Initialising first gives any option not assigned below the library's own default; the five
    // assignments then replace those that Python controls.
    lumq_options_init(&options);
    options.line_limit = line_limit;
    options.check = check;
    options.resubstitute = resubstitute;
    options.filter = filter;
    options.threads = threads;
    lumq_report report{};
    progress_relay relay{progress, progress_bytes != 0};
    char* output = nullptr;
    size_t output_size = 0;
    lumq_error code;
    // From here to Py_END_ALLOW_THREADS no Python object may be touched, except in relay_progress,
    // which takes the lock back for itself. The input bytes stay valid because the view is still
    // held, and relay outlives the call because it is a local of this function.
    Py_BEGIN_ALLOW_THREADS;
    lumq_compressor* compressor = nullptr;
    code = lumq_compressor_new(&compressor);
    if (code == LUMQ_OK)
        code = lumq_compressor_compress(compressor, input.data(), input.size(), &options, &output,
                                        &output_size, &report,
                                        progress == Py_None ? nullptr : relay_progress, &relay);
    lumq_compressor_free(compressor);
    Py_END_ALLOW_THREADS;
    // The caller's buffer is given back before the results are built, so a bytearray, say, is no
    // longer locked against resizing while the output is copied.
    input.release();
    // This test comes before the one on code, because a cancelled run also reports through code,
    // and raising that would hide the exception the callable raised. PyErr_Restore takes over the
    // three references held by the relay.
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
    // The N units hand both references to the tuple, so neither object is released here. With O in
    // their place, each call would leak the compressed bytes and the figures.
    return Py_BuildValue("(NN)", compressed, figures);
}

// The text is written straight into the bytes object it is returned in: its size first (from
// the header's expansion lengths and a count of the codes, nothing expanded), then the
// expansion into the object's own memory, never a copy of the whole text.
PyObject* module_expand(PyObject*, PyObject* data) {
    buffer_view input;
    if (!input.take(data)) return nullptr;
    uint64_t size = 0;
    lumq_error code;
    Py_BEGIN_ALLOW_THREADS;
    code = lumq_expanded_size(input.data(), input.size(), &size);
    Py_END_ALLOW_THREADS;
    if (code != LUMQ_OK) return raise_failure(code);
    // A bytes object's length is a signed Py_ssize_t, while the library's size is an unsigned
    // 64-bit value. On a 64-bit build, 2^63 would turn negative in the cast below, so it is
    // refused as out of memory first.
    if (size > static_cast<uint64_t>(PY_SSIZE_T_MAX))
        return raise_failure(LUMQ_ERROR_OUT_OF_MEMORY);
    // A null source gives a bytes object with uninitialised contents. Filling it is allowed only
    // because no other code has a reference to it yet, which is also why it is dropped, never
    // returned, if the expansion fails or comes up short.
    PyObject* text = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (text == nullptr) return nullptr;
    char* room = PyBytes_AsString(text);
    size_t written = 0;
    Py_BEGIN_ALLOW_THREADS;
    code = lumq_expand_into(input.data(), input.size(), room, static_cast<size_t>(size), &written);
    Py_END_ALLOW_THREADS;
    if (code == LUMQ_OK && written != size) code = LUMQ_ERROR_UNKNOWN;  // the two disagree
    if (code != LUMQ_OK) {
        Py_DECREF(text);
        return raise_failure(code);
    }
    return text;
}

PyObject* module_expand_lines(PyObject*, PyObject* args) {
    PyObject* data = nullptr;
    unsigned long long first = 0, count = 0;
    // K converts without an overflow check, so a negative position is not rejected here: -1
    // reaches the library as 2^64 - 1.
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
    // The size test keeps memchr from being handed the pointer of an empty buffer, and makes the
    // answer for empty input false. memchr converts value to unsigned char, so 266 looks for the
    // same byte as 10.
    found = input.size() > 0 && std::memchr(input.data(), value, input.size()) != nullptr;
    Py_END_ALLOW_THREADS;
    return PyBool_FromLong(found);
}

PyObject* module_error_message(PyObject*, PyObject* code) {
    long value = PyLong_AsLong(code);
    // PyLong_AsLong returns -1 both for the number -1 and for a failed conversion, and only the
    // pending exception tells them apart. A real -1 goes on to the library's message lookup.
    if (value == -1 && PyErr_Occurred()) return nullptr;
    return PyUnicode_FromString(lumq_error_message(static_cast<lumq_error>(value)));
}

PyObject* module_version(PyObject*, PyObject*) { return PyUnicode_FromString(lumq_version()); }

// ---- Reader: the library's reader over a compressed file -----------------------------------
//
// A file's name is opened by the library (mapped read-only); any other bytes-like object is
// read in place, its buffer held for the reader's life. The library's reader is for one thread
// at a time, so each call takes the object's mutex, with the interpreter's lock released first
// (a thread waiting for the mutex never holds the lock another needs).

struct reader_object {
    PyObject_HEAD;
    lumq_reader* reader;
    buffer_view* view;
    std::mutex* guard;
};

reader_object* as_reader(PyObject* self) { return reinterpret_cast<reader_object*>(self); }

// Also runs for an object that reader_new gave up on halfway. The reader is closed before the view
// is deleted, because a reader opened on memory reads from that buffer.
void reader_dealloc(PyObject* self) {
    reader_object* object = as_reader(self);
    lumq_reader_close(object->reader);
    delete object->view;
    delete object->guard;
    // The type must be fetched before the memory is freed, since self can't be read afterwards.
    // Instances of a type made by PyType_FromSpec hold a reference to it, so the last step drops
    // that reference. The slot is looked up by PyType_GetSlot because the stable ABI hides the
    // type's fields.
    PyTypeObject* type = Py_TYPE(self);
    auto* release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    Py_DECREF(type);
}

PyObject* reader_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    static const char* names[] = {"source", nullptr};
    PyObject* source = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O", const_cast<char**>(names), &source))
        return nullptr;
    auto* allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    reader_object* object = as_reader(allocate(type, 0));
    if (object == nullptr) return nullptr;
    // From here on each failure path just drops the object and leaves the cleanup to
    // reader_dealloc, so the fields must be set before the first such path.
    object->reader = nullptr;
    object->view = new (std::nothrow) buffer_view;
    object->guard = new (std::nothrow) std::mutex;
    if (object->view == nullptr || object->guard == nullptr) {
        Py_DECREF(object);
        return PyErr_NoMemory();
    }
    lumq_error code;
    if (PyUnicode_Check(source)) {
        // A file name; bytes are a compressed file's contents.
        PyObject* encoded = nullptr;
        if (!PyUnicode_FSConverter(source, &encoded)) {
            Py_DECREF(object);
            return nullptr;
        }
        const char* path = PyBytes_AsString(encoded);
        int open_errno = 0;
        Py_BEGIN_ALLOW_THREADS;
        // errno is cleared so that an older value can't be mistaken for the cause of this failure,
        // and copied before Py_END_ALLOW_THREADS, because taking the lock back may change it. If
        // it is still 0, the failure is raised as LumqError further down.
        errno = 0;
        code = lumq_reader_open_path(path, &object->reader);
        open_errno = errno;
        Py_END_ALLOW_THREADS;
        Py_DECREF(encoded);
        if (code == LUMQ_ERROR_OPEN_INPUT && open_errno != 0) {
            Py_DECREF(object);
            // As open() would say it: FileNotFoundError, PermissionError, ...
            errno = open_errno;
            return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, source);
        }
    } else if (PyLong_Check(source)) {
        // An open descriptor: the library maps the file from its start.
        int descriptor = static_cast<int>(PyLong_AsLong(source));
        // -1 counts as a conversion failure only when an exception is pending; a literal -1 is
        // passed to the library like any other descriptor.
        if (descriptor == -1 && PyErr_Occurred()) {
            Py_DECREF(object);
            return nullptr;
        }
        Py_BEGIN_ALLOW_THREADS;
        code = lumq_reader_open_fd(descriptor, &object->reader);
        Py_END_ALLOW_THREADS;
    } else {
        // The view is kept in the object, not in a local, so the bytes stay locked in place until
        // reader_dealloc. A bytearray passed as the source therefore can't be resized while the
        // reader exists.
        if (!object->view->take(source)) {
            Py_DECREF(object);
            return nullptr;
        }
        Py_BEGIN_ALLOW_THREADS;
        code = lumq_reader_open_memory(object->view->data(), object->view->size(), &object->reader);
        Py_END_ALLOW_THREADS;
    }
    if (code != LUMQ_OK) {
        Py_DECREF(object);
        return raise_failure(code);
    }
    return reinterpret_cast<PyObject*>(object);
}

// Runs `work(reader)` with the lock released and the reader's mutex held.
template <typename Work>
lumq_error with_reader(PyObject* self, Work work) {
    reader_object* object = as_reader(self);
    lumq_error code;
    Py_BEGIN_ALLOW_THREADS;
    {
        std::lock_guard<std::mutex> hold(*object->guard);
        code = work(object->reader);
    }
    Py_END_ALLOW_THREADS;
    return code;
}

PyObject* reader_expand(PyObject* self, PyObject* args) {
    unsigned long long first = 0, count = 0;
    if (!PyArg_ParseTuple(args, "KK", &first, &count)) return nullptr;
    char* output = nullptr;
    size_t output_size = 0;
    lumq_error code = with_reader(self, [&](lumq_reader* reader) {
        return lumq_reader_expand_lines(reader, first, count, &output, &output_size);
    });
    return bytes_of(code, output, output_size);
}

// The lines at the given positions, one bytes object each: one call for a batch.
PyObject* reader_lines_at(PyObject* self, PyObject* positions) {
    // PySequence_Fast accepts any iterable and turns it into a list where needed, so a generator
    // of positions works. The positions are then copied into plain integers, because the expansion
    // runs without the lock and can't read Python objects.
    PyObject* sequence = PySequence_Fast(positions, "positions must be a sequence");
    if (sequence == nullptr) return nullptr;
    Py_ssize_t count = PySequence_Size(sequence);
    std::vector<uint64_t> wanted;
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* item = PySequence_GetItem(sequence, k);
        // Unlike the K format in reader_expand, this conversion checks its range: a negative
        // position raises OverflowError before anything is expanded. The 0 used for a missing item
        // is never stored, as the pending exception ends the call first.
        unsigned long long value = item == nullptr ? 0 : PyLong_AsUnsignedLongLong(item);
        Py_XDECREF(item);
        if (PyErr_Occurred()) {
            Py_DECREF(sequence);
            return nullptr;
        }
        wanted.push_back(value);
    }
    Py_DECREF(sequence);
    // Each line is copied out and its buffer freed at once: 10,000 buffers held until the
    // end would each be fresh memory, and slower for it.
    std::string joined;
    // ends[k] is the offset in joined just past line k, so one string serves the whole batch.
    // Lines of 3, 0 and 2 bytes give ends 3, 3 and 5, sliced below as [0,3), [3,3) and [3,5): an
    // empty line becomes an empty bytes object. Order and repeated positions are kept.
    std::vector<size_t> ends;
    lumq_error code = with_reader(self, [&](lumq_reader* reader) {
        try {
            ends.reserve(wanted.size());
            for (const uint64_t line : wanted) {
                char* output = nullptr;
                size_t output_size = 0;
                lumq_error one = lumq_reader_expand_lines(reader, line, 1, &output, &output_size);
                if (one != LUMQ_OK) return one;
                joined.append(output, output_size);
                lumq_free(output);
                ends.push_back(joined.size());
            }
        } catch (const std::bad_alloc&) {
            return LUMQ_ERROR_OUT_OF_MEMORY;
        }
        return LUMQ_OK;
    });
    if (code != LUMQ_OK) return raise_failure(code);
    // On success ends has exactly one entry for each position, so the loop fills all count slots.
    // PyList_SetItem takes over each line's reference, so the lines aren't released here.
    PyObject* result = PyList_New(count);
    if (result == nullptr) return nullptr;
    size_t start = 0;
    for (size_t k = 0; k < ends.size(); ++k) {
        PyObject* line = PyBytes_FromStringAndSize(joined.data() + start,
                                                   static_cast<Py_ssize_t>(ends[k] - start));
        if (line == nullptr) {
            Py_DECREF(result);
            return nullptr;
        }
        PyList_SetItem(result, static_cast<Py_ssize_t>(k), line);
        start = ends[k];
    }
    return result;
}

PyObject* reader_line_count(PyObject* self, void*) {
    uint64_t lines = 0;
    lumq_error code = with_reader(
        self, [&](lumq_reader* reader) { return lumq_reader_line_count(reader, &lines); });
    if (code != LUMQ_OK) return raise_failure(code);
    return PyLong_FromUnsignedLongLong(lines);
}

PyObject* reader_expanded_size(PyObject* self, void*) {
    uint64_t size = 0;
    lumq_error code = with_reader(
        self, [&](lumq_reader* reader) { return lumq_reader_expanded_size(reader, &size); });
    if (code != LUMQ_OK) return raise_failure(code);
    return PyLong_FromUnsignedLongLong(size);
}

PyObject* reader_compressed_size(PyObject* self, void*) {
    return PyLong_FromUnsignedLongLong(lumq_reader_compressed_size(as_reader(self)->reader));
}

PyObject* reader_codes_defined(PyObject* self, void*) {
    return PyLong_FromLong(lumq_reader_codes_defined(as_reader(self)->reader));
}

// Makes len(reader) work. A length slot returns a number, not an object, so failure is told by -1
// with an exception set, and the null from raise_failure is dropped.
Py_ssize_t reader_length(PyObject* self) {
    uint64_t lines = 0;
    lumq_error code = with_reader(
        self, [&](lumq_reader* reader) { return lumq_reader_line_count(reader, &lines); });
    if (code != LUMQ_OK) {
        raise_failure(code);
        return -1;
    }
    return static_cast<Py_ssize_t>(lines);
}

PyMethodDef reader_methods[] = {
    {"expand", reader_expand, METH_VARARGS,
     "expand(first, count) -> bytes: lines first .. first + count - 1 of the text."},
    {"lines_at", reader_lines_at, METH_O,
     "lines_at(positions) -> list of bytes: the line at each position."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef reader_getset[] = {
    {"lines", reader_line_count, nullptr, "lines of the text", nullptr},
    {"expanded_size", reader_expanded_size, nullptr, "bytes of the text", nullptr},
    {"compressed_size", reader_compressed_size, nullptr, "bytes of the compressed file", nullptr},
    {"codes_defined", reader_codes_defined, nullptr, "codes the header defines", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot reader_slots[] = {
    {Py_tp_doc, const_cast<char*>("Reader(source): the library's reader on a file name, an "
                                  "open descriptor, or a bytes-like object holding a "
                                  "compressed file.")},
    {Py_tp_new, reinterpret_cast<void*>(reader_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(reader_dealloc)},
    {Py_tp_methods, reader_methods},
    {Py_tp_getset, reader_getset},
    {Py_sq_length, reinterpret_cast<void*>(reader_length)},
    {0, nullptr}};

// The flags leave out Py_TPFLAGS_BASETYPE, so Python code can't subclass Reader. The size given
// here is what the allocator reserves for an instance.
PyType_Spec reader_spec = {"lumq._lumq.Reader", sizeof(reader_object), 0, Py_TPFLAGS_DEFAULT,
                           reader_slots};

// ---- StreamExpander: the library's streaming expander ----------------------------------------
//
// feed(piece) and finish() return (text, code): the text the call made, and 0 or the failure,
// which comes after the text made before it (the Python side raises it once that text is out).

struct stream_object {
    PyObject_HEAD;
    lumq_stream_expander* expander;
    std::mutex* guard;
};

stream_object* as_stream(PyObject* self) { return reinterpret_cast<stream_object*>(self); }

void stream_dealloc(PyObject* self) {
    stream_object* object = as_stream(self);
    lumq_stream_expander_free(object->expander);
    delete object->guard;
    PyTypeObject* type = Py_TYPE(self);
    auto* release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    release(self);
    Py_DECREF(type);
}

PyObject* stream_new(PyTypeObject* type, PyObject* args, PyObject* keywords) {
    static const char* names[] = {nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "", const_cast<char**>(names))) return nullptr;
    auto* allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    stream_object* object = as_stream(allocate(type, 0));
    if (object == nullptr) return nullptr;
    object->expander = nullptr;
    object->guard = new (std::nothrow) std::mutex;
    if (object->guard == nullptr) {
        Py_DECREF(object);
        return PyErr_NoMemory();
    }
    // Runs only once guard exists, and a failure drops the object through stream_dealloc, as in
    // reader_new.
    lumq_error code = lumq_stream_expander_new(nullptr, nullptr, &object->expander);
    if (code != LUMQ_OK) {
        Py_DECREF(object);
        return raise_failure(code);
    }
    return reinterpret_cast<PyObject*>(object);
}

// Runs `work` on the expander with the lock released, then takes the text it made.
template <typename Work>
PyObject* stream_step(PyObject* self, Work work) {
    stream_object* object = as_stream(self);
    lumq_error code;
    std::string text;
    bool out_of_memory = false;
    Py_BEGIN_ALLOW_THREADS;
    {
        // One hold of the mutex covers both the work and the taking of its text, so two threads
        // feeding one expander can't receive each other's output. The text is copied inside the
        // hold, before another call can use the expander.
        std::lock_guard<std::mutex> hold(*object->guard);
        code = work(object->expander);
        const char* bytes = nullptr;
        size_t size = 0;
        // Text is taken even when the call reports a failure, provided there is some.
        if (lumq_stream_expander_take(object->expander, &bytes, &size) == LUMQ_OK || size > 0) {
            try {
                text.assign(bytes, size);
            } catch (const std::bad_alloc&) {
                // Only a flag is set here, because PyErr_NoMemory needs the interpreter's lock,
                // which this thread gives up until Py_END_ALLOW_THREADS.
                out_of_memory = true;
            }
        }
    }
    Py_END_ALLOW_THREADS;
    if (out_of_memory) return PyErr_NoMemory();
    // y# reads its length as Py_ssize_t because PY_SSIZE_T_CLEAN is defined before Python.h. It
    // would give None for a null pointer, but std::string::data is never null, so a call that made
    // no text returns b"".
    return Py_BuildValue("(y#i)", text.data(), static_cast<Py_ssize_t>(text.size()),
                         static_cast<int>(code));
}

PyObject* stream_feed(PyObject* self, PyObject* data) {
    buffer_view input;
    if (!input.take(data)) return nullptr;
    return stream_step(self, [&](lumq_stream_expander* expander) {
        return lumq_stream_expander_feed(expander, input.data(), input.size());
    });
}

PyObject* stream_finish(PyObject* self, PyObject*) {
    return stream_step(
        self, [](lumq_stream_expander* expander) { return lumq_stream_expander_finish(expander); });
}

PyMethodDef stream_methods[] = {{"feed", stream_feed, METH_O, "feed(piece) -> (text, code)"},
                                {"finish", stream_finish, METH_NOARGS, "finish() -> (text, code)"},
                                {nullptr, nullptr, 0, nullptr}};

PyType_Slot stream_slots[] = {
    {Py_tp_doc, const_cast<char*>("StreamExpander(): the library's streaming expander.")},
    {Py_tp_new, reinterpret_cast<void*>(stream_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc)},
    {Py_tp_methods, stream_methods},
    {0, nullptr}};

PyType_Spec stream_spec = {"lumq._lumq.StreamExpander", sizeof(stream_object), 0,
                           Py_TPFLAGS_DEFAULT, stream_slots};

// ---- search: the library's search for fixed strings -----------------------------------------

struct found_line {
    uint64_t number;
    std::string text;
};

struct search_results {
    std::vector<found_line> lines;
    size_t limit;  // 0: no limit
    bool failed_allocation = false;
};

// Called by lumq_search without the interpreter's lock, so it gathers into C++ memory only. It
// catches bad_alloc itself to keep the exception from passing through the library, and returns 1
// to stop the search.
int collect_line(const char* line, size_t length, uint64_t line_number, uint64_t, void* context) {
    auto* results = static_cast<search_results*>(context);
    try {
        results->lines.push_back({line_number, std::string(line, length)});
    } catch (const std::bad_alloc&) {
        results->failed_allocation = true;
        return 1;
    }
    // The limit is tested after the line is stored, so the last allowed line is kept: with limit 2
    // the first line leaves size 1 and returns 0, the second makes it 2 and returns 1.
    return results->limit != 0 && results->lines.size() >= results->limit ? 1 : 0;
}

// search(data, patterns, flags, limit) -> list of (line number from 1, line without its feed)
PyObject* module_search(PyObject*, PyObject* args) {
    PyObject* data = nullptr;
    PyObject* patterns = nullptr;
    unsigned int flags = 0;
    unsigned long long limit = 0;
    if (!PyArg_ParseTuple(args, "OOIK", &data, &patterns, &flags, &limit)) return nullptr;
    PyObject* sequence = PySequence_Fast(patterns, "patterns must be a sequence of bytes");
    if (sequence == nullptr) return nullptr;
    Py_ssize_t count = PySequence_Size(sequence);
    std::vector<std::string> texts;
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* item = PySequence_GetItem(sequence, k);
        char* bytes = nullptr;
        Py_ssize_t length = 0;
        // Only bytes objects are accepted, and asking for the length allows zero bytes inside a
        // pattern. A lone b"ab" passed in place of a list fails here with TypeError, because its
        // items are the integers 97 and 98.
        if (item == nullptr || PyBytes_AsStringAndSize(item, &bytes, &length) < 0) {
            Py_XDECREF(item);
            Py_DECREF(sequence);
            return nullptr;
        }
        texts.emplace_back(bytes, static_cast<size_t>(length));
        Py_DECREF(item);
    }
    Py_DECREF(sequence);
    std::vector<const char*> pointers;
    std::vector<size_t> lengths;
    // The pointers are gathered in a second pass, once texts has stopped growing: a reallocation
    // moves the strings, and a short one may keep its characters inside the object, leaving an
    // earlier pointer dangling. texts must stay unchanged until lumq_search returns.
    for (const std::string& text : texts) {
        pointers.push_back(text.data());
        lengths.push_back(text.size());
    }
    buffer_view input;
    if (!input.take(data)) return nullptr;
    search_results results;
    results.limit = static_cast<size_t>(limit);
    lumq_error code;
    Py_BEGIN_ALLOW_THREADS;
    code = lumq_search(input.data(), input.size(), pointers.data(), lengths.data(), pointers.size(),
                       flags, collect_line, &results, nullptr);
    Py_END_ALLOW_THREADS;
    // Comes before the test of code because the callback stops the search the same way for a
    // reached limit and for a failed allocation; only this flag shows that the list is incomplete.
    if (results.failed_allocation) return PyErr_NoMemory();
    if (code != LUMQ_OK) return raise_failure(code);
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(results.lines.size()));
    if (list == nullptr) return nullptr;
    for (size_t k = 0; k < results.lines.size(); ++k) {
        const found_line& found = results.lines[k];
        PyObject* pair =
            Py_BuildValue("(Ky#)", static_cast<unsigned long long>(found.number), found.text.data(),
                          static_cast<Py_ssize_t>(found.text.size()));
        if (pair == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, static_cast<Py_ssize_t>(k), pair);
    }
    return list;
}

// module_compress takes a third parameter for keywords, so it needs both the cast and
// METH_KEYWORDS, which tells the interpreter to pass that argument. The flags of an entry must
// match its function's parameters, as the cast hides a mismatch from the compiler.
PyMethodDef module_methods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(module_compress)),
     METH_VARARGS | METH_KEYWORDS,
     "compress(data, line_limit, check, resubstitute, filter, threads, progress) -> "
     "(bytes, report)"},
    {"expand", module_expand, METH_O, "expand(data) -> bytes"},
    {"expand_lines", module_expand_lines, METH_VARARGS,
     "expand_lines(data, first, count) -> bytes"},
    {"search", module_search, METH_VARARGS,
     "search(data, patterns, flags, limit) -> [(line number, line)]"},
    {"holds_byte", module_holds_byte, METH_VARARGS, "holds_byte(data, value) -> bool"},
    {"error_message", module_error_message, METH_O, "error_message(code) -> str"},
    {"version", module_version, METH_NOARGS, "version() -> str"},
    {nullptr, nullptr, 0, nullptr}};

// The size of -1 says that the module keeps its state in globals, here lumq_error_type, and so
// can't be set up separately for several interpreters.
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
    // With OSError as its base, code that catches OSError also catches library failures. Given
    // only the message as its argument, the exception shows that message through str().
    lumq_error_type = PyErr_NewExceptionWithDoc(
        "lumq.LumqError",
        "A failure of the lumq library: .code is its lumq_error value, str() its message.",
        PyExc_OSError, nullptr);
    if (lumq_error_type == nullptr || PyModule_AddObject(module, "LumqError", lumq_error_type) < 0)
        goto failed;
    // PyModule_AddObject took over the creation reference when it succeeded, so this adds the one
    // that belongs to the global. The two types below have no global and need no extra reference.
    Py_INCREF(lumq_error_type);
    {
        PyObject* type = PyType_FromSpec(&reader_spec);
        if (type == nullptr || PyModule_AddObject(module, "Reader", type) < 0) goto failed;
        PyObject* stream_type = PyType_FromSpec(&stream_spec);
        if (stream_type == nullptr || PyModule_AddObject(module, "StreamExpander", stream_type) < 0)
            goto failed;
    }
    return module;
failed:
    Py_DECREF(module);
    return nullptr;
}
