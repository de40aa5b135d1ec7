// Today's words of the author, shown in the daily strip and behind the encouragement toast. The
// daily word counter (writing sessions) feeds it; until it does, the day counts 0.
export interface TodayCount {
  loading: boolean;
  words: number;
}

export function useTodayWordCount(_bookId: string, _sectionWords: number): TodayCount {
  return { loading: false, words: 0 };
}
