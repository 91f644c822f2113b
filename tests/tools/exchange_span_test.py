"""What tools/exchange_span.py reads from a trace and from /proc: the exchange with the bootloader
among the other devices' traffic, the host's processor time between its first report and its last
answer, and the figures made of them."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import exchange_span  # noqa: E402

# A run's trace, shortened: a normal-mode controller talks before and after the bootloader, the
# bootloader's interface is plugged after the first lines, one read finds nothing.
TRACE = """\
0 plug 1 4b32 7e21
3 out 1 0105
4 in 1 0107
50 plug 2 4b31 9c02
52 out 2 0101
52 screen updating
53 in 2 0102
54 in 2
200 out 2 0103
201 in 2 0104
230 out 2 0105
231 unplug 2
900 plug 3 4b32 7e21
901 out 3 0106
902 in 3 0107
"""


class FakeCpu:
    """Processor time that grows by 1 ms each time it is read; the reads are counted."""

    def __init__(self):
        self.reads = 0

    def __call__(self):
        self.reads += 1
        return self.reads * 1_000_000


class ExchangeTest(unittest.TestCase):
    def test_span_runs_from_the_bootloaders_first_report_to_its_last_answer(self):
        self.assertEqual(exchange_span.exchange(TRACE.splitlines()), (201 - 52, 2))

    def test_no_exchange_without_an_answer_from_the_bootloader(self):
        lines = ["0 plug 2 4b31 9c02", "5 out 2 0101", "6 in 2", "7 in 1 0102"]
        self.assertIsNone(exchange_span.exchange(lines))
        self.assertIsNone(exchange_span.exchange([]))

    def test_processor_time_is_read_at_the_first_report_and_each_answer_only(self):
        cpu = FakeCpu()
        meter = exchange_span.ExchangeMeter(cpu)
        for line in TRACE.splitlines():
            meter.line(line)
        # Read at 52 (first report), 53 and 201 (answers): not at the other device's lines, not
        # at the bootloader's later reports, not at the read that found nothing.
        self.assertEqual(cpu.reads, 3)
        self.assertEqual(meter.host_cpu_ms(), 2.0)

    def test_a_host_that_could_not_be_read_gives_no_processor_time(self):
        meter = exchange_span.ExchangeMeter(lambda: None)
        for line in TRACE.splitlines():
            meter.line(line)
        self.assertEqual(meter.span_ms(), 149)
        self.assertIsNone(meter.host_cpu_ms())


class FiguresTest(unittest.TestCase):
    def test_bound_ratio_and_share(self):
        result = exchange_span.figures(span_ms=600, answers=385, host_cpu_ms=30.0, answer_ms=1,
                                       erase_ms=150)
        self.assertEqual(result["bound"], 535)
        self.assertAlmostEqual(result["ratio"], 600 / 535)
        self.assertAlmostEqual(result["host_share"], 0.05)

    def test_unknown_processor_time_has_no_share(self):
        result = exchange_span.figures(535, 385, None, 1, 150)
        self.assertAlmostEqual(result["ratio"], 1.0)
        self.assertIsNone(result["host_share"])

    def test_spread_of_runs(self):
        self.assertEqual(exchange_span.spread([1.5, None, 1.25], "%.2f"), "1.25 to 1.50")
        self.assertEqual(exchange_span.spread([3, 3], "%d"), "3")
        self.assertEqual(exchange_span.spread([None], "%d"), "n/a")


class ProcTest(unittest.TestCase):
    def test_parent_of_a_program_whose_name_holds_spaces_and_parentheses(self):
        stat = "4242 (a) b (c)) S 17 4242 4242 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0"
        self.assertEqual(exchange_span.parse_stat_ppid(stat), 17)

    def test_run_time_from_schedstat(self):
        self.assertEqual(exchange_span.parse_schedstat("8274060 29817657 3\n"), 8274060)

    def test_this_process_has_run_and_is_its_parents_child(self):
        import os
        self.assertGreater(exchange_span.process_cpu_ns(os.getpid()), 0)
        self.assertIn(os.getpid(), exchange_span.children_of(os.getppid()))


if __name__ == "__main__":
    unittest.main()
