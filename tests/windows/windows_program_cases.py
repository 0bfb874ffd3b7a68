"""The Windows program's cases, written once and read by every runner: the x86-64 build under Wine
against the endpoint test double (wine/), and the shipped 32-bit build in a CPU emulator
(emulator/).

A case: name, arguments, the endpoint's state before (level as float bits, muted), the fault plan (in
the double's words: "<Method> fail <HRESULT>", "<Method> null" for a success that hands back no
interface, "<Method> junk <HRESULT>" for a failure that leaves a junk pointer behind, "<Method> succeed
<HRESULT>" for a read that does its work and returns that code, "<Method> hang" for a call that never
returns, which only the run's bound ends; "Release:<interface>" is the Release of one interface), the
status, the
calls that the program makes on the endpoint's objects in order, and the state after. Each runner adds
what only it sees around the calls (COM's own unloading under Wine; CoInitialize and CoUninitialize in
the emulator).
"""
import collections

Case = collections.namedtuple("Case", "name arguments before faults status calls after")

E_POINTER = -2147467261  # 0x80004003
E_FAIL = -2147467259  # 0x80004005
TIMED_OUT = -2147023436  # 0x800705B4, HRESULT_FROM_WIN32(ERROR_TIMEOUT)

# The calls of a full run, in the order that the tool must make them.
CREATE = "CreateInstance outer=null iid=IMMDeviceEnumerator"
GET_ENDPOINT = "GetDefaultAudioEndpoint flow=0 role=0"
RELEASE_ENUMERATOR = "Release IMMDeviceEnumerator left=0"
ACTIVATE = "Activate iid=IAudioEndpointVolume clsctx=1 params=null"
RELEASE_DEVICE = "Release IMMDevice left=0"
OPEN = [CREATE, GET_ENDPOINT, RELEASE_ENUMERATOR, ACTIVATE, RELEASE_DEVICE]
READ = ["GetMasterVolumeLevelScalar", "GetMute"]
CLOSE = ["Release IAudioEndpointVolume left=0"]


def set_level(bits):
    return ["SetMasterVolumeLevelScalar level=%s context=null" % bits]


def set_mute(mute):
    return ["SetMute mute=%d context=null" % mute]


def full_run(*changes):
    return OPEN + READ + [call for change in changes for call in change] + CLOSE


# Levels as float bits.
L08, L057, L05, L03, L075, L1 = "3f4ccccd", "3f11eb85", "3f000000", "3e99999a", "3f400000", "3f800000"

# name, arguments, state before (level bits, muted), fault plan, status, calls, state after
CASES = [Case(*fields) for fields in [
    ("typical run", ["30", "m"], (L08, 0), [], 180, full_run(set_level(L03), set_mute(1)), (L03, 1)),
    ("no arguments", [], (L05, 1), [], -50, full_run(), (L05, 1)),
    ("truncated, not rounded", [], (L057, 0), [], 156, full_run(), (L057, 0)),
    ("full and muted", [], (L1, 1), [], 0, full_run(), (L1, 1)),
    ("level only", ["75"], (L05, 0), [], 150, full_run(set_level(L075)), (L075, 0)),
    ("m", ["50", "m"], (L08, 0), [], 180, full_run(set_level(L05), set_mute(1)), (L05, 1)),
    ("mute", ["50", "mute"], (L08, 0), [], 180, full_run(set_level(L05), set_mute(1)), (L05, 1)),
    ("max mutes", ["50", "max"], (L08, 0), [], 180, full_run(set_level(L05), set_mute(1)), (L05, 1)),
    ("u", ["50", "u"], (L08, 1), [], -20, full_run(set_level(L05), set_mute(0)), (L05, 0)),
    ("unmute", ["50", "unmute"], (L08, 1), [], -20, full_run(set_level(L05), set_mute(0)), (L05, 0)),
    ("capital Mute ignored", ["50", "Mute"], (L08, 0), [], 180, full_run(set_level(L05)), (L05, 0)),
    ("capital U ignored", ["50", "U"], (L08, 1), [], -20, full_run(set_level(L05)), (L05, 1)),
    ("empty directive ignored", ["50", ""], (L08, 0), [], 180, full_run(set_level(L05)), (L05, 0)),
    ("150 passed on and refused", ["150", "m"], (L08, 0), [], 180,
     full_run(set_level("3fc00000"), set_mute(1)), (L08, 1)),
    ("-5 passed on and refused", ["-5"], (L08, 0), [], 180, full_run(set_level("bd4ccccd")), (L08, 0)),
    ("saturated high", ["2147483648"], (L08, 0), [], 180, full_run(set_level("4ba3d70a")), (L08, 0)),
    ("saturated low", ["-2147483649", "u"], (L08, 1), [], -20,
     full_run(set_level("cba3d70a"), set_mute(0)), (L08, 0)),
    # Open stops at the failing step, releases what it holds, and COM is still uninitialised.
    ("enumerator not created", ["30", "m"], (L08, 0), ["CreateInstance fail 0x80040154"], -2147221164,
     [CREATE], (L08, 0)),
    ("enumerator null", ["30", "m"], (L08, 0), ["CreateInstance null"], E_POINTER,
     [CREATE], (L08, 0)),
    ("no output device", ["30", "m"], (L08, 0), ["GetDefaultAudioEndpoint fail 0x80070490"], -2147023728,
     [CREATE, GET_ENDPOINT, RELEASE_ENUMERATOR], (L08, 0)),
    ("endpoint null", ["30"], (L08, 0), ["GetDefaultAudioEndpoint null"], E_POINTER,
     [CREATE, GET_ENDPOINT, RELEASE_ENUMERATOR], (L08, 0)),
    ("failure code that looks like a state", [], (L08, 0), ["GetDefaultAudioEndpoint fail 0xfffffffb"], E_FAIL,
     [CREATE, GET_ENDPOINT, RELEASE_ENUMERATOR], (L08, 0)),
    ("activation refused", ["30", "m"], (L08, 0), ["Activate fail 0x88890004"], -2004287484,
     OPEN, (L08, 0)),
    ("activation null", ["30", "m"], (L08, 0), ["Activate null"], E_POINTER, OPEN, (L08, 0)),
    # A failing step may leave junk in its out-parameter: it is never released or called through.
    ("enumerator junk", ["30", "m"], (L08, 0), ["CreateInstance junk 0x80040154"], -2147221164,
     [CREATE], (L08, 0)),
    ("endpoint junk", ["30", "m"], (L08, 0), ["GetDefaultAudioEndpoint junk 0x80070490"], -2147023728,
     [CREATE, GET_ENDPOINT, RELEASE_ENUMERATOR], (L08, 0)),
    ("activation junk", ["30", "m"], (L08, 0), ["Activate junk 0x88890004"], -2004287484, OPEN, (L08, 0)),
    # A failed read ends the run as a failed Open does: the remaining read and both sets are skipped,
    # the volume control is released, and the status is the failure's.
    ("level read fails", ["30", "m"], (L08, 1), ["GetMasterVolumeLevelScalar fail 0x88890004"], -2004287484,
     OPEN + READ[:1] + CLOSE, (L08, 1)),
    ("mute read fails", ["30", "m"], (L05, 1), ["GetMute fail 0x80004005"], E_FAIL, OPEN + READ + CLOSE, (L05, 1)),
    ("read fails with a code that looks like a state", ["30", "u"], (L05, 1), ["GetMute fail 0xffffffce"],
     E_FAIL, OPEN + READ + CLOSE, (L05, 1)),
    # A success code other than S_OK is a success.
    ("reads succeed with S_FALSE", ["30", "m"], (L08, 0),
     ["GetMasterVolumeLevelScalar succeed 0x00000001", "GetMute succeed 0x00000001"], 180,
     full_run(set_level(L03), set_mute(1)), (L03, 1)),
    # A failed set is not retried, and the next step still runs.
    ("level set fails", ["30", "m"], (L08, 0), ["SetMasterVolumeLevelScalar fail 0x80004005"], 180,
     full_run(set_level(L03), set_mute(1)), (L08, 1)),
    ("mute set fails", ["30", "m"], (L08, 0), ["SetMute fail 0x80004005"], 180,
     full_run(set_level(L03), set_mute(1)), (L03, 0)),
    # A call that never returns: the run ends at its bound, as it stands, with nothing released. Before the
    # state is read, the status is the time-out and nothing was changed; after, the state read.
    ("endpoint lookup hangs", ["30", "m"], (L08, 0), ["GetDefaultAudioEndpoint hang"], TIMED_OUT,
     [CREATE, GET_ENDPOINT], (L08, 0)),
    ("activation hangs", ["30", "m"], (L08, 0), ["Activate hang"], TIMED_OUT, OPEN[:4], (L08, 0)),
    ("level read hangs", ["30", "m"], (L08, 0), ["GetMasterVolumeLevelScalar hang"], TIMED_OUT,
     OPEN + READ[:1], (L08, 0)),
    ("mute read hangs", ["30", "m"], (L08, 0), ["GetMute hang"], TIMED_OUT, OPEN + READ, (L08, 0)),
    ("level set hangs", ["30", "m"], (L08, 0), ["SetMasterVolumeLevelScalar hang"], 180,
     OPEN + READ + set_level(L03), (L08, 0)),
    ("mute set hangs", ["30", "m"], (L05, 1), ["SetMute hang"], -50,
     OPEN + READ + set_level(L03) + set_mute(1), (L03, 1)),
    # A read that failed is no state, even where only the bound ends the run.
    ("mute read fails, then the release hangs", ["30", "m"], (L05, 1),
     ["GetMute fail 0x80004005", "Release:IAudioEndpointVolume hang"], TIMED_OUT, OPEN + READ + CLOSE, (L05, 1)),
]]


def hangs(case):
    """Whether the case's run is ended at its bound, with no clean-up."""
    return any(fault.endswith(" hang") for fault in case.faults)
