"""The shipped 32-bit Windows program, run instruction by instruction in a CPU emulator (Unicorn).

A small PE32 loader maps the image (at its preferred base, or elsewhere with its relocations applied),
calls its TLS callbacks as the Windows loader does, and runs it from its entry point to `exit`. Every
import of KERNEL32, msvcrt and ole32 is served here with its own calling convention, and the Core
Audio objects are vtables in emulated memory whose entries trap here, in the SDK's method order. The
endpoint keeps the level's float bits and the mute BOOL, counts references, logs every call, and takes
a fault plan in the Wine double's words ("<Method> fail <HRESULT>", "<Method> null",
"<Method> junk <HRESULT>", "<Method> succeed <HRESULT>").

What a run checks, beside what it returns: nothing is called through a null or junk pointer (page 0
and junk addresses are unmapped); no printing import is called; no import is called that is not
served; fs:[0] (the SEH chain) is never read; and every call to a callee that pops its own arguments
leaves the stack as that contract asks of both sides. The callee returns with the stack pointer where
it stood before the arguments were laid out, which is where the served imports leave it. The caller
then gets back, moving only toward it, to the stack pointer that it had before it laid them out: a
caller that pushed them is there at once; one that stored them into an argument area that it keeps
reserved must reserve that area again. A caller that pops the arguments a second time, or never
reserves its argument area again, moves away from that point or never reaches it, and is caught.
"""
import struct

import unicorn
from unicorn import x86_const as x86

# Where things live in the emulated address space. Page 0 and everything unlisted stay unmapped.
STUB_BASE = 0x70000000  # one trap per import or COM method
STUB_SIZE = 0x10000
HEAP_BASE = 0x20000000
HEAP_SIZE = 0x100000
STACK_BASE = 0x00100000  # lowest address; the stack grows down from STACK_BASE + STACK_SIZE
STACK_SIZE = 0x100000
TEB_BASE = 0x7FFD0000
GDT_BASE = 0x7FFC0000
JUNK_POINTER = 0xBAADF00D  # what a failing step leaves behind, on request; never mapped
RETURN_SENTINEL = STUB_BASE + STUB_SIZE - 16

S_OK = 0
E_INVALIDARG = 0x80070057
E_NOINTERFACE = 0x80004002
E_NOTIMPL = 0x80004001
E_POINTER = 0x80004003
REGDB_E_CLASSNOTREG = 0x80040154

DLL_PROCESS_ATTACH = 1
DLL_PROCESS_DETACH = 0
WAIT_OBJECT_0 = 0
WAIT_TIMEOUT = 0x102
ERROR_NOT_ENOUGH_MEMORY = 8
CURRENT_PROCESS = 0xFFFFFFFF  # the pseudo handle, (HANDLE)-1
# The emulated clock, in FILETIME's 100 ns: the process is created at PROCESS_CREATED, and its own code
# first reads the clock START_UP later. The run's bound is 4.8 s after the creation.
PROCESS_CREATED = 0x01DD000000000000
START_UP = 50 * 10000
# The clock that nobody sets, GetTickCount64's milliseconds since the machine started: the process is
# created an hour after that.
BOOT_TO_CREATION_MS = 3600 * 1000
RUN_BOUND = 4800 * 10000
THREAD_STACK_TOP = STACK_BASE + 0x10000  # a second thread's stack, far below the first one's

CLSID_MMDEVICE_ENUMERATOR = "BCDE0395-E52F-467C-8E3D-C4579291692E"
INTERFACE_NAMES = {
    "00000000-0000-0000-C000-000000000046": "IUnknown",
    "A95664D2-9614-4F35-A746-DE8DB63617E6": "IMMDeviceEnumerator",
    "D666063F-1587-4E43-81F1-B948E807363F": "IMMDevice",
    "5CDF2C82-841E-4546-9722-0CF74078229A": "IAudioEndpointVolume",
}

# Each interface's methods in vtable order, with the number of stack arguments, `this` included.
IUNKNOWN = [("QueryInterface", 3), ("AddRef", 1), ("Release", 1)]
VTABLES = {
    "IMMDeviceEnumerator": IUNKNOWN + [
        ("EnumAudioEndpoints", 4), ("GetDefaultAudioEndpoint", 4), ("GetDevice", 3),
        ("RegisterEndpointNotificationCallback", 2), ("UnregisterEndpointNotificationCallback", 2)],
    "IMMDevice": IUNKNOWN + [("Activate", 5), ("OpenPropertyStore", 3), ("GetId", 2), ("GetState", 2)],
    "IAudioEndpointVolume": IUNKNOWN + [
        ("RegisterControlChangeNotify", 2), ("UnregisterControlChangeNotify", 2), ("GetChannelCount", 2),
        ("SetMasterVolumeLevel", 3), ("SetMasterVolumeLevelScalar", 3), ("GetMasterVolumeLevel", 2),
        ("GetMasterVolumeLevelScalar", 2), ("SetChannelVolumeLevel", 4), ("SetChannelVolumeLevelScalar", 4),
        ("GetChannelVolumeLevel", 3), ("GetChannelVolumeLevelScalar", 3), ("SetMute", 3), ("GetMute", 2),
        ("GetVolumeStepInfo", 3), ("VolumeStepUp", 2), ("VolumeStepDown", 2), ("QueryHardwareSupport", 2),
        ("GetVolumeRange", 4)],
}

# Imports that would write to a console or a file: the program must never call them.
PRINTING_IMPORTS = {"fprintf", "fwrite", "vfprintf", "printf", "puts", "fputs", "fputc", "putchar",
                    "wprintf", "fwprintf", "vfwprintf", "WriteFile", "WriteConsoleW", "WriteConsoleA"}
# Data imports: the import address table slot holds the address of an object, not of code.
DATA_IMPORTS = {"_iob", "__winitenv"}


class RunFailure(Exception):
    """The run broke a rule: the message says which."""


class ProcessExit(Exception):
    """The process's end: by exit, after the runtime's clean-up, or by TerminateProcess, with none."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


def guid_text(data):
    first, second, third = struct.unpack_from("<IHH", data)
    rest = data[8:16]
    return "%08X-%04X-%04X-%s-%s" % (first, second, third, rest[:2].hex().upper(), rest[2:].hex().upper())


def signed32(value):
    return struct.unpack("<i", struct.pack("<I", value & 0xFFFFFFFF))[0]


class Image:
    """The parts of a PE32 file that a loader reads."""

    def __init__(self, data):
        self.data = bytes(data)
        header = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[:2] != b"MZ" or self.data[header:header + 4] != b"PE\0\0":
            raise RunFailure("not a PE file")
        machine, sections, _, _, _, optional_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", self.data, header + 4)
        if machine != 0x14C:
            raise RunFailure("not an i386 program")
        optional = header + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x10B:
            raise RunFailure("not PE32")
        self.entry_rva = struct.unpack_from("<I", self.data, optional + 16)[0]
        self.preferred_base = struct.unpack_from("<I", self.data, optional + 28)[0]
        self.size = struct.unpack_from("<I", self.data, optional + 56)[0]
        self.headers_size = struct.unpack_from("<I", self.data, optional + 60)[0]
        self.dll_characteristics = struct.unpack_from("<H", self.data, optional + 70)[0]
        directories = optional + 96
        self.directories = [struct.unpack_from("<II", self.data, directories + 8 * i) for i in range(16)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            (name, virtual_size, rva, raw_size, raw_offset) = struct.unpack_from("<8sIIII", self.data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), rva, virtual_size, raw_offset, raw_size))


class Machine:
    """One run of the program: load, start, serve, and the checks above."""

    def __init__(self, program, arguments, endpoint, base=None):
        self.image = Image(program)
        self.base = self.image.preferred_base if base is None else base
        self.arguments = arguments
        self.endpoint = endpoint
        self.uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_32)
        self.stubs = {}  # address -> (name, convention, stack arguments, handler)
        self.next_stub = STUB_BASE
        self.heap_next = HEAP_BASE
        self.objects = {}  # emulated address -> the endpoint object behind it
        self.vtables = {}  # interface -> its vtable's address, made on first use
        self.onexit = []
        self.tls_callbacks = []
        self.image_instructions = 0
        self.imports_called = []
        self.pending_stack_check = None  # (ESP the caller must reach, what was called, ESP last seen)
        self.esp_before_instruction = None
        self.stack_writes = {}  # stack word -> (instruction number, ESP before the instruction that wrote it)
        self.instructions_at_last_return = 0
        self.fs0_read = False
        self.co_initialize_calls = 0
        self.co_uninitialize_calls = 0
        # Time, handles and threads: the watchdog's event and thread, run when waited for or when a call
        # never returns.
        self.now = PROCESS_CREATED + START_UP
        self.wall_clock_step = 0  # in FILETIME's 100 ns
        self.wall_clock_read = False
        self.last_error = 0
        self.next_handle = 0x100
        self.events = {}  # handle -> set
        self.threads = {}  # handle -> [start, parameter, ran]
        self.waits = []  # (what was waited for, milliseconds)
        self.terminated = False
        self.terminated_at = None
        self.fail_thread_creation = False
        self.fail_event_creation = False
        # A thread that no wait brings to run: it starts only once the program has returned from its entry.
        self.threads_start_late = False
        self._map_memory()
        self._load_image()
        self._set_up_thread()
        self.uc.hook_add(unicorn.UC_HOOK_CODE, self._on_stub, begin=STUB_BASE, end=STUB_BASE + STUB_SIZE - 1)
        self.uc.hook_add(unicorn.UC_HOOK_CODE, self._on_image_instruction,
                         begin=self.base, end=self.base + self.image.size - 1)
        self.uc.hook_add(unicorn.UC_HOOK_MEM_READ, self._on_teb_read, begin=TEB_BASE, end=TEB_BASE + 3)
        self.uc.hook_add(unicorn.UC_HOOK_MEM_WRITE, self._on_stack_write,
                         begin=STACK_BASE, end=STACK_BASE + STACK_SIZE - 1)

    # Memory ---------------------------------------------------------------------------------------
    def _map_memory(self):
        size = (self.image.size + 0xFFF) & ~0xFFF
        self.uc.mem_map(self.base, size)
        for base, length in ((STUB_BASE, STUB_SIZE), (HEAP_BASE, HEAP_SIZE), (STACK_BASE, STACK_SIZE),
                             (TEB_BASE, 0x1000), (GDT_BASE, 0x1000)):
            self.uc.mem_map(base, length)
        # Every stub is a `ret`: the trap fires before it runs, and the handler returns for it.
        self.uc.mem_write(STUB_BASE, b"\xC3" * STUB_SIZE)

    def read32(self, address):
        return struct.unpack("<I", self.uc.mem_read(address, 4))[0]

    def write32(self, address, value):
        self.uc.mem_write(address, struct.pack("<I", value & 0xFFFFFFFF))

    def allocate(self, size, data=None):
        address = self.heap_next
        self.heap_next += (max(size, 1) + 15) & ~15
        if self.heap_next > HEAP_BASE + HEAP_SIZE:
            raise RunFailure("out of emulated heap")
        self.uc.mem_write(address, bytes(size) if data is None else data)
        return address

    def wide_string(self, text):
        return self.allocate(2 * len(text) + 2, text.encode("utf-16-le") + b"\0\0")

    def c_string(self, address, limit=4096):
        data = bytes(self.uc.mem_read(address, limit))
        return data[:data.index(b"\0")] if b"\0" in data else data

    # Loading --------------------------------------------------------------------------------------
    def _load_image(self):
        image = self.image
        self.uc.mem_write(self.base, image.data[:image.headers_size])
        for _, rva, virtual_size, raw_offset, raw_size in image.sections:
            self.uc.mem_write(self.base + rva, image.data[raw_offset:raw_offset + min(raw_size, virtual_size or raw_size)])
        if self.base != image.preferred_base:
            self._relocate(self.base - image.preferred_base)
        self._bind_imports()
        self._find_tls_callbacks()

    def _relocate(self, delta):
        rva, size = self.image.directories[5]
        if size == 0:
            raise RunFailure("no relocations: the image cannot move")
        position = self.base + rva
        end = position + size
        while position < end:
            page, block = struct.unpack("<II", self.uc.mem_read(position, 8))
            if block < 8:
                break
            entries = struct.unpack("<%dH" % ((block - 8) // 2), self.uc.mem_read(position + 8, block - 8))
            for entry in entries:
                kind, offset = entry >> 12, entry & 0xFFF
                if kind == 3:  # IMAGE_REL_BASED_HIGHLOW
                    target = self.base + page + offset
                    self.write32(target, self.read32(target) + delta)
                elif kind != 0:
                    raise RunFailure("relocation of type %d" % kind)
            position += block

    def _bind_imports(self):
        rva, _ = self.image.directories[1]
        descriptor = self.base + rva
        while True:
            names_rva, _, _, dll_rva, slots_rva = struct.unpack("<IIIII", self.uc.mem_read(descriptor, 20))
            if dll_rva == 0:
                break
            dll = self.c_string(self.base + dll_rva).decode().lower()
            names = self.base + (names_rva or slots_rva)
            slot = self.base + slots_rva
            while True:
                entry = self.read32(names)
                if entry == 0:
                    break
                if entry & 0x80000000:
                    raise RunFailure("import by ordinal from %s" % dll)
                name = self.c_string(self.base + entry + 2).decode()
                self.write32(slot, self._import_address(dll, name))
                names += 4
                slot += 4
            descriptor += 20

    def _import_address(self, dll, name):
        if name in DATA_IMPORTS:
            return self._data_import(name)
        served = IMPORTS.get((dll, name))
        if served is None:
            return self.add_stub(name, "cdecl", 0, lambda machine, arguments: machine._unserved(dll, name))
        convention, count, handler = served
        return self.add_stub(name, convention, count, handler)

    def _unserved(self, dll, name):
        raise RunFailure("called %s!%s, which the runner does not serve" % (dll, name))

    def _data_import(self, name):
        if name == "_iob":
            return self.allocate(3 * 32)  # stdin, stdout and stderr, as msvcrt's FILE array
        environment = self.allocate(4)  # __winitenv: a wchar_t** holding an empty environment
        self.write32(environment, self.allocate(4))
        return environment

    def add_stub(self, name, convention, count, handler):
        address = self.next_stub
        self.next_stub += 4
        if self.next_stub >= RETURN_SENTINEL:
            raise RunFailure("too many stubs")
        self.stubs[address] = (name, convention, count, handler)
        return address

    def _find_tls_callbacks(self):
        rva, size = self.image.directories[9]
        if size == 0:
            return
        directory = self.base + rva
        index_address, callbacks = self.read32(directory + 8), self.read32(directory + 12)
        self.write32(index_address, 0)
        while callbacks and self.read32(callbacks):
            self.tls_callbacks.append(self.read32(callbacks))
            callbacks += 4

    # The thread: flat segments, FS on the TEB, a stack ----------------------------------------------
    def _set_up_thread(self):
        def descriptor(base, limit, access, flags):
            return struct.pack("<Q", (limit & 0xFFFF) | ((base & 0xFFFFFF) << 16) | (access << 40) |
                               (((limit >> 16) & 0xF) << 48) | (flags << 52) | ((base >> 24) << 56))

        # null, flat code, flat data, the TEB; 4 KiB granularity, 32-bit. SS needs the flat 32-bit data
        # segment too, or pushes would use the 16-bit SP.
        gdt = (bytes(8) + descriptor(0, 0xFFFFF, 0x9A, 0xC) + descriptor(0, 0xFFFFF, 0x92, 0xC) +
               descriptor(TEB_BASE, 0, 0x92, 0xC))
        self.uc.mem_write(GDT_BASE, gdt)
        self.uc.reg_write(x86.UC_X86_REG_GDTR, (0, GDT_BASE, len(gdt) - 1, 0))
        self.uc.reg_write(x86.UC_X86_REG_SS, 2 << 3)
        self.uc.reg_write(x86.UC_X86_REG_DS, 2 << 3)
        self.uc.reg_write(x86.UC_X86_REG_ES, 2 << 3)
        self.uc.reg_write(x86.UC_X86_REG_FS, 3 << 3)
        stack_top = STACK_BASE + STACK_SIZE
        self.write32(TEB_BASE + 0x04, stack_top)  # StackBase
        self.write32(TEB_BASE + 0x08, STACK_BASE)  # StackLimit
        self.write32(TEB_BASE + 0x18, TEB_BASE)  # Self
        self.write32(TEB_BASE + 0x00, 0xFFFFFFFF)  # no SEH frame
        self.uc.reg_write(x86.UC_X86_REG_ESP, stack_top - 0x100)

    # Hooks ----------------------------------------------------------------------------------------
    def _on_stub(self, uc, address, size, _):
        uc.emu_stop()

    def _on_image_instruction(self, uc, address, size, _):
        self.image_instructions += 1
        esp = uc.reg_read(x86.UC_X86_REG_ESP)
        self.esp_before_instruction = esp
        if self.pending_stack_check is None:
            return
        # The caller may take some instructions to get there (sub esp, pushes), but each change must
        # move ESP toward where it stood before it laid the arguments out, and reach it.
        expected, callee, last = self.pending_stack_check
        if esp == expected:
            self.pending_stack_check = None
        elif (esp - expected) * (last - expected) > 0 and abs(esp - expected) <= abs(last - expected):
            self.pending_stack_check = (expected, callee, esp)
        else:
            self.failure = RunFailure("after the call to %s the caller moved ESP away from where it stood before "
                                      "it laid out the arguments (%+d, at %#x)" % (callee, esp - expected, address))
            uc.emu_stop()

    def _on_stack_write(self, uc, access, address, size, value, _):
        self.stack_writes[address & ~3] = (self.image_instructions, self.esp_before_instruction)

    def esp_before_arguments(self, area, count):
        """Where the caller's ESP stood before it laid out the `count` words at `area` for this call: before
        the first of them was written since the last call returned. Words not written since are an
        argument area that the caller keeps reserved, so the answer is the area itself."""
        writes = [self.stack_writes.get(area + 4 * i) for i in range(count)]
        fresh = [write for write in writes if write and write[0] > self.instructions_at_last_return]
        return min(fresh)[1] if fresh else area

    def _on_teb_read(self, uc, access, address, size, value, _):
        self.fs0_read = True

    # Running --------------------------------------------------------------------------------------
    def arguments_at(self, count):
        esp = self.uc.reg_read(x86.UC_X86_REG_ESP)
        return list(struct.unpack("<%dI" % count, self.uc.mem_read(esp + 4, 4 * count))) if count else []

    def _serve(self, address):
        name, convention, count, handler = self.stubs[address]
        self.imports_called.append(name)
        if name in PRINTING_IMPORTS:
            raise RunFailure("called %s: the program must never print" % name)
        esp = self.uc.reg_read(x86.UC_X86_REG_ESP)
        return_address = self.read32(esp)
        result = handler(self, self.arguments_at(count))
        # A 64-bit result comes back in EDX:EAX; EDX is the caller's to lose in any case.
        self.uc.reg_write(x86.UC_X86_REG_EAX, (result or 0) & 0xFFFFFFFF)
        self.uc.reg_write(x86.UC_X86_REG_EDX, ((result or 0) >> 32) & 0xFFFFFFFF)
        popped = 4 * count if convention == "stdcall" else 0
        self.uc.reg_write(x86.UC_X86_REG_ESP, esp + 4 + popped)
        self.uc.reg_write(x86.UC_X86_REG_EIP, return_address)
        if convention == "stdcall" and count:
            before = self.esp_before_arguments(esp + 4, count)
            if before != esp + 4 + popped:
                self.pending_stack_check = (before, name, esp + 4 + popped)
        self.instructions_at_last_return = self.image_instructions

    def run_until(self, start, stop):
        address = start
        while True:
            self.failure = None
            try:
                self.uc.emu_start(address, stop)
            except unicorn.UcError as error:
                raise RunFailure("%s at %#x" % (error, self.uc.reg_read(x86.UC_X86_REG_EIP))) from None
            if self.failure is not None:
                raise self.failure
            address = self.uc.reg_read(x86.UC_X86_REG_EIP)
            if address == stop:
                return self.uc.reg_read(x86.UC_X86_REG_EAX)
            if address not in self.stubs:
                raise RunFailure("stopped at %#x" % address)
            self._serve(address)
            address = self.uc.reg_read(x86.UC_X86_REG_EIP)

    def call(self, function, arguments, convention="cdecl"):
        """Calls program code from a served import, as the loader or the runtime would."""
        saved = self.uc.context_save()
        pending = self.pending_stack_check
        self.pending_stack_check = None
        esp = self.uc.reg_read(x86.UC_X86_REG_ESP) - 0x40
        for value in reversed(arguments):
            esp -= 4
            self.write32(esp, value)
        esp -= 4
        self.write32(esp, RETURN_SENTINEL)
        self.uc.reg_write(x86.UC_X86_REG_ESP, esp)
        result = self.run_until(function, RETURN_SENTINEL)
        left = self.uc.reg_read(x86.UC_X86_REG_ESP)
        expected = esp + 4 + (4 * len(arguments) if convention == "stdcall" else 0)
        if left != expected:
            raise RunFailure("%#x returned with the stack pointer off by %d" % (function, left - expected))
        self.uc.context_restore(saved)
        self.pending_stack_check = pending
        return result

    def run(self):
        """Runs the program from the loader's TLS callbacks to `exit`; returns the signed status."""
        try:
            for callback in self.tls_callbacks:
                self.call(callback, [self.base, DLL_PROCESS_ATTACH, 0], "stdcall")
            status = self.call(self.base + self.image.entry_rva, [])
            self.exit(status)
        except ProcessExit as ended:
            return signed32(ended.status)

    def new_handle(self):
        self.next_handle += 4
        return self.next_handle

    def run_thread(self, handle):
        """Runs a thread that the program created to its end, on a stack of its own."""
        thread = self.threads[handle]
        if thread[2]:
            return
        thread[2] = True
        saved = self.uc.context_save()
        pending = self.pending_stack_check
        self.pending_stack_check = None
        esp = THREAD_STACK_TOP - 8
        self.write32(esp + 4, thread[1])
        self.write32(esp, RETURN_SENTINEL)
        self.uc.reg_write(x86.UC_X86_REG_ESP, esp)
        self.run_until(thread[0], RETURN_SENTINEL)
        if self.uc.reg_read(x86.UC_X86_REG_ESP) != esp + 8:
            raise RunFailure("the thread's routine returned with the stack pointer off")
        self.uc.context_restore(saved)
        self.pending_stack_check = pending

    def never_return(self, call):
        """A call that never returns: time runs on past the run's bound, while the program's other
        threads run; one of them must end the process."""
        self.now = max(self.now, PROCESS_CREATED + RUN_BOUND)
        for handle in list(self.threads):
            self.run_thread(handle)
        raise RunFailure("%s never returned, and nothing ended the run at its bound" % call)

    def exit(self, status):
        if self.threads_start_late:
            # What lay below the caller's stack pointer is gone: the entry's frame among it.
            esp = self.uc.reg_read(x86.UC_X86_REG_ESP)
            self.uc.mem_write(THREAD_STACK_TOP, b"\xcc" * (esp - THREAD_STACK_TOP))
            for handle in list(self.threads):
                self.run_thread(handle)
        for handler in reversed(self.onexit):
            self.call(handler, [])
        self.onexit = []
        for callback in self.tls_callbacks:
            self.call(callback, [self.base, DLL_PROCESS_DETACH, 0], "stdcall")
        raise ProcessExit(status)

    def check_after_run(self):
        """The rules that only the whole run can break. A run ended at its bound leaves COM's clean-up to
        the process's end."""
        if self.fs0_read:
            raise RunFailure("fs:[0], the SEH chain, was read")
        # A run that could not arm its bound touches nothing, COM included.
        if (self.fail_thread_creation or self.fail_event_creation) and \
                (self.co_initialize_calls, self.co_uninitialize_calls) == (0, 0):
            return
        # Ended at its bound mid-run, or after the run had released everything.
        if self.terminated and (self.co_initialize_calls, self.co_uninitialize_calls) in ((0, 0), (1, 0)):
            return
        if (self.co_initialize_calls, self.co_uninitialize_calls) != (1, 1):
            raise RunFailure("CoInitialize called %d times, CoUninitialize %d times" %
                             (self.co_initialize_calls, self.co_uninitialize_calls))
        alive = {obj.interface: obj.references for obj in self.objects.values() if obj.references}
        if alive:
            raise RunFailure("references never released: %s" % alive)

    # COM objects ----------------------------------------------------------------------------------
    def new_object(self, interface):
        vtable = self.vtable(interface)
        address = self.allocate(16)
        self.write32(address, vtable)
        self.objects[address] = ComObject(interface)
        return address

    def vtable(self, interface):
        if interface not in self.vtables:
            methods = VTABLES[interface]
            table = self.allocate(4 * len(methods))
            for i, (method, count) in enumerate(methods):
                self.write32(table + 4 * i, self.add_stub(
                    "%s::%s" % (interface, method), "stdcall", count, self._method_handler(interface, method)))
            self.vtables[interface] = table
        return self.vtables[interface]

    def _method_handler(self, interface, method):
        def handler(machine, arguments):
            this = arguments[0]
            obj = machine.objects.get(this)
            if obj is None or obj.interface != interface or obj.references == 0:
                raise RunFailure("%s::%s called on %#x, which is no live %s" % (interface, method, this, interface))
            return getattr(machine.endpoint, method, machine.endpoint.unexpected(method))(machine, obj, *arguments[1:])
        return handler


class ComObject:
    def __init__(self, interface):
        self.interface = interface
        self.references = 1


class Endpoint:
    """The endpoint behind the emulated objects: its state, its fault plan, and the log of calls."""

    def __init__(self, level_bits, muted, faults):
        self.level_bits = int(level_bits, 16)
        self.muted = muted
        self.faults = {}
        for line in faults:
            words = line.split()
            self.faults[words[0]] = (words[1], int(words[2], 16) if len(words) > 2 else S_OK)
        self.calls = []
        self.machine = None

    def log(self, text):
        self.calls.append(text)

    def unexpected(self, method):
        def refuse(machine, obj, *arguments):
            self.log(method)
            return E_NOTIMPL
        return refuse

    def fault(self, method):
        """The planned fault of a method; one planned to hang never returns."""
        planned = self.faults.get(method)
        if planned is not None and planned[0] == "hang":
            self.machine.never_return(method)
        return planned

    def hand(self, machine, method, interface, out):
        """A step that hands back an interface: as planned, or a new object."""
        planned = self.fault(method)
        if planned is None:
            machine.write32(out, machine.new_object(interface))
            return S_OK
        kind, code = planned
        machine.write32(out, JUNK_POINTER if kind == "junk" else 0)
        return S_OK if kind == "null" else code

    # IUnknown
    def QueryInterface(self, machine, obj, iid, out):
        name = INTERFACE_NAMES.get(guid_text(machine.uc.mem_read(iid, 16)), "other")
        self.log("QueryInterface %s iid=%s" % (obj.interface, name))
        machine.write32(out, 0)
        return E_NOINTERFACE

    def AddRef(self, machine, obj):
        obj.references += 1
        self.log("AddRef %s left=%d" % (obj.interface, obj.references))
        return obj.references

    def Release(self, machine, obj):
        obj.references -= 1
        self.log("Release %s left=%d" % (obj.interface, obj.references))
        self.fault("Release:" + obj.interface)
        return obj.references

    # IMMDeviceEnumerator and IMMDevice
    def GetDefaultAudioEndpoint(self, machine, obj, flow, role, out):
        self.log("GetDefaultAudioEndpoint flow=%d role=%d" % (flow, role))
        return self.hand(machine, "GetDefaultAudioEndpoint", "IMMDevice", out)

    def Activate(self, machine, obj, iid, context, parameters, out):
        name = INTERFACE_NAMES.get(guid_text(machine.uc.mem_read(iid, 16)), "other")
        self.log("Activate iid=%s clsctx=%d params=%s" % (name, context, "null" if parameters == 0 else "set"))
        if name != "IAudioEndpointVolume":
            machine.write32(out, 0)
            return E_NOINTERFACE
        return self.hand(machine, "Activate", "IAudioEndpointVolume", out)

    # IAudioEndpointVolume
    def read(self, machine, method, out, value):
        """A read as planned: it fails without writing, or writes and returns the planned code."""
        self.log(method)
        kind, code = self.fault(method) or ("succeed", S_OK)
        if kind == "succeed":
            machine.write32(out, value)
        return code

    def GetMasterVolumeLevelScalar(self, machine, obj, out):
        return self.read(machine, "GetMasterVolumeLevelScalar", out, self.level_bits)

    def GetMute(self, machine, obj, out):
        return self.read(machine, "GetMute", out, self.muted)

    def SetMasterVolumeLevelScalar(self, machine, obj, level_bits, context):
        self.log("SetMasterVolumeLevelScalar level=%08x context=%s" % (level_bits, "null" if context == 0 else "set"))
        planned = self.fault("SetMasterVolumeLevelScalar")
        if planned is not None:
            return planned[1]
        level = struct.unpack("<f", struct.pack("<I", level_bits))[0]
        # As the real endpoint: a level off the scale is refused and the state kept.
        if not 0.0 <= level <= 1.0:
            return E_INVALIDARG
        self.level_bits = level_bits
        return S_OK

    def SetMute(self, machine, obj, mute, context):
        self.log("SetMute mute=%d context=%s" % (mute, "null" if context == 0 else "set"))
        planned = self.fault("SetMute")
        if planned is not None:
            return planned[1]
        self.muted = 1 if mute else 0
        return S_OK

    # ole32's CoCreateInstance, for the one class that the program may ask for
    def create_instance(self, machine, clsid, outer, context, iid, out):
        clsid_name = guid_text(machine.uc.mem_read(clsid, 16))
        iid_name = INTERFACE_NAMES.get(guid_text(machine.uc.mem_read(iid, 16)), "other")
        if clsid_name != CLSID_MMDEVICE_ENUMERATOR or context != 1:
            self.log("CoCreateInstance clsid=%s clsctx=%d" % (clsid_name, context))
            machine.write32(out, 0)
            return REGDB_E_CLASSNOTREG
        self.log("CreateInstance outer=%s iid=%s" % ("null" if outer == 0 else "set", iid_name))
        if iid_name != "IMMDeviceEnumerator":
            machine.write32(out, 0)
            return E_NOINTERFACE
        return self.hand(machine, "CreateInstance", "IMMDeviceEnumerator", out)


# The imports ----------------------------------------------------------------------------------------
def _co_initialize(machine, arguments):
    machine.co_initialize_calls += 1
    machine.endpoint.log("CoInitialize reserved=%s" % ("null" if arguments[0] == 0 else "set"))
    return S_OK


def _co_uninitialize(machine, arguments):
    machine.co_uninitialize_calls += 1
    machine.endpoint.log("CoUninitialize")


def _wgetmainargs(machine, arguments):
    argc_out, argv_out, env_out = arguments[:3]
    words = ["mastervol.exe"] + list(machine.arguments)
    argv = machine.allocate(4 * (len(words) + 1))
    for i, word in enumerate(words):
        machine.write32(argv + 4 * i, machine.wide_string(word))
    machine.write32(argc_out, len(words))
    machine.write32(argv_out, argv)
    machine.write32(env_out, machine.allocate(4))
    return 0


def _initterm(machine, arguments):
    begin, end = arguments
    for slot in range(begin, end, 4):
        function = machine.read32(slot)
        if function:
            machine.call(function, [])
    return 0


def _onexit(machine, arguments):
    machine.onexit.append(arguments[0])
    return arguments[0]


def _cexit(machine, arguments):
    for handler in reversed(machine.onexit):
        machine.call(handler, [])
    machine.onexit = []


def _abort(machine, arguments):
    raise RunFailure("the program aborted")


def _amsg_exit(machine, arguments):
    raise RunFailure("the runtime failed with message %d" % arguments[0])


def _memcpy(machine, arguments):
    target, source, size = arguments
    machine.uc.mem_write(target, bytes(machine.uc.mem_read(source, size)))
    return target


def _strncmp(machine, arguments):
    first, second, limit = arguments
    a, b = machine.c_string(first)[:limit], machine.c_string(second)[:limit]
    return (a > b) - (a < b)


def _virtual_query(machine, arguments):
    address, info, length = arguments
    page = address & ~0xFFF
    # MEMORY_BASIC_INFORMATION: base, allocation base, protection, size, state (MEM_COMMIT), PAGE_EXECUTE_READWRITE
    machine.uc.mem_write(info, struct.pack("<IIIIIII", page, page, 0x40, 0x1000, 0x1000, 0x40, 0x20000))
    return 28


def _virtual_protect(machine, arguments):
    machine.write32(arguments[3], 0x40)
    return 1


def _get_startup_info(machine, arguments):
    machine.uc.mem_write(arguments[0], struct.pack("<I", 68) + bytes(64))


def _get_process_times(machine, arguments):
    process, created = arguments[:2]
    if process != CURRENT_PROCESS:
        raise RunFailure("GetProcessTimes of %#x, not of this process" % process)
    machine.uc.mem_write(created, struct.pack("<Q", PROCESS_CREATED))
    return 1


def _get_system_time(machine, arguments):
    # The wall clock, which a time sync steps by `wall_clock_step` after its first reading.
    step = machine.wall_clock_step if machine.wall_clock_read else 0
    machine.wall_clock_read = True
    machine.uc.mem_write(arguments[0], struct.pack("<Q", machine.now + step))


def _get_tick_count64(machine, arguments):
    return BOOT_TO_CREATION_MS + (machine.now - PROCESS_CREATED) // 10000


def _create_event(machine, arguments):
    attributes, manual_reset, initially_set, name = arguments
    if attributes or name:
        raise RunFailure("CreateEventW with attributes or a name")
    if machine.fail_event_creation:
        machine.last_error = ERROR_NOT_ENOUGH_MEMORY
        return 0
    handle = machine.new_handle()
    machine.events[handle] = bool(initially_set)
    return handle


def _create_thread(machine, arguments):
    attributes, stack, start, parameter, flags, thread_id = arguments
    if machine.fail_thread_creation:
        machine.last_error = ERROR_NOT_ENOUGH_MEMORY
        return 0
    if flags:
        raise RunFailure("CreateThread with flags %#x" % flags)
    handle = machine.new_handle()
    machine.threads[handle] = [start, parameter, False]
    return handle


def _set_event(machine, arguments):
    machine.events[arguments[0]] = True
    return 1


def _wait_for_single_object(machine, arguments):
    handle, milliseconds = arguments
    if handle not in machine.threads and handle not in machine.events:
        raise RunFailure("waited on %#x, a handle that the program never had" % handle)
    machine.waits.append(("thread" if handle in machine.threads else "event", milliseconds))
    if handle in machine.threads and not machine.threads_start_late:
        machine.run_thread(handle)
        return WAIT_OBJECT_0
    if machine.events.get(handle):
        return WAIT_OBJECT_0
    if milliseconds == 0xFFFFFFFF:
        raise RunFailure("waited for ever on an event that nothing sets")
    machine.now += milliseconds * 10000
    return WAIT_TIMEOUT


def _terminate_process(machine, arguments):
    process, status = arguments
    if process != CURRENT_PROCESS:
        raise RunFailure("TerminateProcess of %#x, not of this process" % process)
    machine.terminated = True
    machine.terminated_at = machine.now
    raise ProcessExit(status)


def _returns(value):
    return lambda machine, arguments: value


def _pointer_to(value):
    def handler(machine, arguments):
        return machine.allocate(4, struct.pack("<I", value))
    return handler


# (dll, name) -> (convention, stack arguments, handler)
IMPORTS = {
    ("ole32.dll", "CoInitialize"): ("stdcall", 1, _co_initialize),
    ("ole32.dll", "CoUninitialize"): ("stdcall", 0, _co_uninitialize),
    ("ole32.dll", "CoCreateInstance"): ("stdcall", 5, lambda m, a: m.endpoint.create_instance(m, *a)),
    ("kernel32.dll", "DeleteCriticalSection"): ("stdcall", 1, _returns(0)),
    ("kernel32.dll", "EnterCriticalSection"): ("stdcall", 1, _returns(0)),
    ("kernel32.dll", "LeaveCriticalSection"): ("stdcall", 1, _returns(0)),
    ("kernel32.dll", "InitializeCriticalSection"): ("stdcall", 1, _returns(0)),
    ("kernel32.dll", "FreeLibrary"): ("stdcall", 1, _returns(1)),
    ("kernel32.dll", "GetLastError"): ("stdcall", 0, lambda m, a: m.last_error),
    ("kernel32.dll", "GetProcessTimes"): ("stdcall", 5, _get_process_times),
    ("kernel32.dll", "GetSystemTimeAsFileTime"): ("stdcall", 1, _get_system_time),
    ("kernel32.dll", "GetTickCount64"): ("stdcall", 0, _get_tick_count64),
    ("kernel32.dll", "CreateEventW"): ("stdcall", 4, _create_event),
    ("kernel32.dll", "CreateThread"): ("stdcall", 6, _create_thread),
    ("kernel32.dll", "SetEvent"): ("stdcall", 1, _set_event),
    ("kernel32.dll", "WaitForSingleObject"): ("stdcall", 2, _wait_for_single_object),
    ("kernel32.dll", "CloseHandle"): ("stdcall", 1, _returns(1)),
    ("kernel32.dll", "TerminateProcess"): ("stdcall", 2, _terminate_process),
    ("kernel32.dll", "GetModuleHandleA"): ("stdcall", 1, _returns(0)),
    ("kernel32.dll", "GetProcAddress"): ("stdcall", 2, _returns(0)),
    ("kernel32.dll", "LoadLibraryA"): ("stdcall", 1, _returns(0)),
    ("kernel32.dll", "GetStartupInfoW"): ("stdcall", 1, _get_startup_info),
    ("kernel32.dll", "SetUnhandledExceptionFilter"): ("stdcall", 1, _returns(0)),
    ("kernel32.dll", "Sleep"): ("stdcall", 1, _returns(0)),
    ("kernel32.dll", "TlsGetValue"): ("stdcall", 1, _returns(0)),
    ("kernel32.dll", "VirtualProtect"): ("stdcall", 4, _virtual_protect),
    ("kernel32.dll", "VirtualQuery"): ("stdcall", 3, _virtual_query),
    ("msvcrt.dll", "__p__commode"): ("cdecl", 0, _pointer_to(0)),
    ("msvcrt.dll", "__p__fmode"): ("cdecl", 0, _pointer_to(0)),
    ("msvcrt.dll", "__p__wcmdln"): ("cdecl", 0, lambda m, a: m.allocate(4, struct.pack("<I", m.wide_string(
        " ".join(["mastervol.exe"] + list(m.arguments)))))),
    ("msvcrt.dll", "__set_app_type"): ("cdecl", 1, _returns(0)),
    ("msvcrt.dll", "__setusermatherr"): ("cdecl", 1, _returns(0)),
    ("msvcrt.dll", "__wgetmainargs"): ("cdecl", 5, _wgetmainargs),
    ("msvcrt.dll", "_amsg_exit"): ("cdecl", 1, _amsg_exit),
    ("msvcrt.dll", "_cexit"): ("cdecl", 0, _cexit),
    ("msvcrt.dll", "_initterm"): ("cdecl", 2, _initterm),
    ("msvcrt.dll", "_onexit"): ("cdecl", 1, _onexit),
    ("msvcrt.dll", "abort"): ("cdecl", 0, _abort),
    ("msvcrt.dll", "calloc"): ("cdecl", 2, lambda m, a: m.allocate(a[0] * a[1])),
    ("msvcrt.dll", "malloc"): ("cdecl", 1, lambda m, a: m.allocate(a[0])),
    ("msvcrt.dll", "free"): ("cdecl", 1, _returns(0)),
    ("msvcrt.dll", "exit"): ("cdecl", 1, lambda m, a: m.exit(a[0])),
    ("msvcrt.dll", "memcpy"): ("cdecl", 3, _memcpy),
    ("msvcrt.dll", "signal"): ("cdecl", 2, _returns(0)),
    ("msvcrt.dll", "strlen"): ("cdecl", 1, lambda m, a: len(m.c_string(a[0]))),
    ("msvcrt.dll", "strncmp"): ("cdecl", 3, _strncmp),
}


def run_program(program, arguments, level_bits, muted, faults, base=None, patch=None):
    """One run: returns (status, calls, state after as (level bits, muted), machine). `patch`, if given,
    changes the loaded image (patch(machine)) before it runs."""
    endpoint = Endpoint(level_bits, muted, faults)
    machine = Machine(program, arguments, endpoint, base)
    endpoint.machine = machine
    if patch:
        patch(machine)
    status = machine.run()
    machine.check_after_run()
    return status, endpoint.calls, ("%08x" % endpoint.level_bits, endpoint.muted), machine
