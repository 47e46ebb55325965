"""The test rig: what the end-to-end suite needs to drive the real host
executable as its parent application does. One module per job:

- target:  the build under test (ORVANE_TARGET, ORVANE_HOST, ORVANE_BUILD_DIR)
           and its platform's conventions
- audio:   the audio servers a host plays on, and the environments that point
           a host at one
- display: X servers, and Wine for the Windows build
- host:    `Host`, one host process driven through stdin and stdout
- waiting: waiting without hanging, thread reports, counted retries
- wav:     reading the recordings the host writes, and judging a note in one

Everything is also reachable as `rig.NAME` and `from rig import NAME`.
"""

from . import audio, display, host, target, waiting, wav
from .audio import (ALSA_TEST_DEVICE, JackServer, PulseServer, alsa_config_with_output, host_env_on_jack_and_alsa,
                    host_env_failing_device, host_env_on_jack, host_env_on_server,
                    host_env_without_device, start_host_with_device, unique_server_name)
from .display import WineSession, benchmark_audio_server, start_xvfb
from .host import RECORD_STOPPED, SETTLE, Host, assert_quits_silently, run_to_end
from .target import BUILD_DIR, DEVICE_RATE, HOST_BINARY, LINE_END, TARGET, TIMEOUT, WINDOWS, host_path
from .waiting import count_retry, retries, thread_report, wait_until
from .wav import assert_sine_after_silence, fundamental_frequency, read_wav
