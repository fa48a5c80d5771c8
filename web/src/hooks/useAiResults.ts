// Owns the AI results panel's data (the results of the selected day or week and the stored total) and the
// "analyze now" message. Follows the selected day or week while the panel is open. Exposes `loadAiContexts`
// and `analyzeNow`.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import type { AiContextItem, Panel, ViewMode } from '../types';
import { filterContexts } from '../logic/panels';
import { parseReply, useLatest } from './reply';

export function useAiResults(activePanel: Panel, currentDate: Date, viewMode: ViewMode, onAnalyzed: () => Promise<void>) {
  const [aiResults, setAiResults] = useState<AiContextItem[]>([]);
  const [aiResultsTotal, setAiResultsTotal] = useState(0);
  const [aiTestMessage, setAiTestMessage] = useState('');
  const live = useLatest({ currentDate, viewMode, onAnalyzed });
  const messageTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const loadAiContexts = useCallback(async () => {
    const { viewMode: mode, currentDate: date } = live.current;
    console.log('🔄 loadAiContexts called - viewMode:', mode, 'currentDate:', date.toDateString());
    try {
      const list = parseReply<AiContextItem[]>(await invoke<string>('get_ai_contexts', { limit: 200 }));
      setAiResultsTotal(list.length);
      console.log('📊 Total AI contexts from DB:', list.length);
      const { kept, skipped, mismatched } = filterContexts(list, date, mode);
      for (const c of skipped) console.log('❌ Skipping context with no timestamp:', c.id);
      if (mode === 'week') {
        console.log('📅 Week mode detected - loading all contexts');
        console.log('✅ Filtered to', kept.length, 'AI contexts for week');
      } else {
        for (const c of mismatched) console.log('❌ Context date mismatch:', c.id, c.period_start || c.timestamp || c.created_at);
        console.log('✅ Day AI contexts:', kept.length, 'of', list.length, 'for', date.toDateString());
      }
      setAiResults(kept);
    } catch (e) {
      console.error('Failed to load AI contexts:', e);
    }
  }, [live]);

  useEffect(() => {
    if (activePanel === 'aiContexts') void loadAiContexts();
  }, [activePanel, currentDate, viewMode, loadAiContexts]);

  /** Runs an analysis now, then reloads the results and whatever else shows them (`onAnalyzed`). */
  const analyzeNow = async () => {
    clearTimeout(messageTimer.current);
    setAiTestMessage('🤖 Analyzing screenshots...');
    try {
      const reply = await invoke<string>('test_ai_analysis');
      setAiTestMessage(`✅ ${reply}`);
      await loadAiContexts();
      await live.current.onAnalyzed();
    } catch (e) {
      setAiTestMessage(`❌ ${String(e)}`);
    }
    messageTimer.current = setTimeout(() => setAiTestMessage(''), 10_000);
  };

  return { aiResults, aiResultsTotal, aiTestMessage, loadAiContexts, analyzeNow };
}
