// The "Nice work." notice once the author's day reaches 250 words, at most once every 20 minutes.
import { useEffect, useRef } from "react";
import { notify } from "@/core/notices";
import { fetchEncouragementMessages, pickMessage } from "../../data/sectionEditor";

const TOAST_AT_WORDS = 250;
const TOAST_EVERY_MS = 20 * 60 * 1000;

/** "Nice work." once the day reaches 250 words, at most once every 20 minutes. */
export function useEncouragementToast(todayWords: number) {
  const lastShown = useRef(0);
  useEffect(() => {
    if (todayWords < TOAST_AT_WORDS) return;
    const now = Date.now();
    if (lastShown.current !== 0 && now - lastShown.current < TOAST_EVERY_MS) return;
    lastShown.current = now;
    let gone = false;
    void fetchEncouragementMessages("toast").then((messages) => {
      if (gone) return;
      notify.success("Nice work.", {
        description: pickMessage(messages) ?? undefined,
        duration: 5000,
      });
    });
    return () => {
      gone = true;
    };
  }, [todayWords]);
}
