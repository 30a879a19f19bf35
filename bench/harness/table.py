"""The figure table's runner. A measurement is a function that takes the run's context and
returns the values it measured, by key (a number, or a list of numbers for a measurement that
takes several samples in one go); it runs as many times as its `runs` say, once for all the
figures that read it. Each figure is printed as the median of its values, with their minimum
and maximum and their count, beside its goal."""

import statistics
from dataclasses import dataclass
from typing import Callable, Optional


def measurement(runs, program=True):
    """Marks a measuring function with the number of times it runs, and whether it measures
    the program (context.rumo): those run once more with a baseline when one is given."""
    def mark(function):
        function.runs = runs
        function.program = program
        return function
    return mark


@dataclass
class Figure:
    name: str
    measure: Callable
    key: str
    unit: str
    digits: int = 1                                # decimals printed
    goal: Optional[str] = None                     # None: a figure shown without a goal
    ratio: Optional[Callable[[float], float]] = None  # of the median; >= 1: the goal is met
    # Why the goal can be missed, as far as its cause is known: printed with a missed goal.
    shortfall: Optional[str] = None


class Context:
    """What every measurement is given; notes are printed below the figures of their key."""

    def __init__(self, **fields):
        self.__dict__.update(fields)
        self.notes = {}

    def note(self, key, text):
        self.notes.setdefault(key, []).append(text)


def _add(values, measured):
    for key, value in (measured or {}).items():
        values.setdefault(key, []).extend(value if isinstance(value, list) else [value])


def _measure(function, context):
    """The values and notes of the function's runs, and the baseline's values. With a baseline
    the two programs take turns, each run in the other order, so that both meet the same
    load."""
    values, before = {}, {}
    notes = {}
    baseline = getattr(context, "baseline", None) if function.program else None
    current = context.rumo
    for run in range(function.runs):
        order = [False, True] if baseline is None else ([True, False] if run % 2 == 0
                                                         else [False, True])
        for is_baseline in order:
            if is_baseline:
                if baseline is None:
                    continue
                context.rumo = baseline
                saved, context.notes = context.notes, {}
                try:
                    _add(before, function(context))
                finally:
                    context.rumo, context.notes = current, saved
            else:
                context.notes = {}
                _add(values, function(context))
                # The notes of the last run: they tell its details.
                notes = context.notes
    return values, notes, before


def _line(figure, values):
    median = statistics.median(values)
    spread = f"[{min(values):.{figure.digits}f} .. {max(values):.{figure.digits}f}, {len(values)}]"
    text = f"{figure.name:<52} {median:>10.{figure.digits}f} {figure.unit:<16} {spread:<24}"
    if figure.goal is None:
        return text + " (no goal)"
    ratio = figure.ratio(median)
    verdict = "ok" if ratio >= 1 else "MISSED"
    return text + f" goal {figure.goal:<18} ratio {ratio:6.2f}  {verdict}"


def run(figures, context):
    """Measures and prints every figure in the table's order; a measurement runs when its first
    figure comes. Returns the figures whose goal was missed."""
    print(f"{'figure':<52} {'median':>10} {'unit':<16} {'[min .. max, runs]':<24}", flush=True)
    measured = {}
    missed = []
    for figure in figures:
        if figure.measure not in measured:
            measured[figure.measure] = _measure(figure.measure, context)
        values, notes, before = measured[figure.measure]
        if not values.get(figure.key):
            print(f"{figure.name:<52} {'-':>10} (not measured)", flush=True)
        else:
            print(_line(figure, values[figure.key]), flush=True)
            if figure.goal is not None and figure.ratio(statistics.median(values[figure.key])) < 1:
                missed.append(figure.name)
                if figure.shortfall:
                    print(f"  why: {figure.shortfall}", flush=True)
        if before.get(figure.key):
            # The baseline's line without the figure's name, under the current one.
            print(f"{'  before':<52} " + _line(figure, before[figure.key])[53:], flush=True)
        for text in notes.get(figure.key, []):
            print(f"  {text}", flush=True)
    return missed
